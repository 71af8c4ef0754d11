// Bytes from the operating system's entropy source.
#pragma once

#include <cstddef>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// Fills n bytes from the kernel's random source; false if it cannot.
[[nodiscard]] bool GetEntropy(void* out, std::size_t n) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
