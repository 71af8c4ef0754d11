// Wiping of memory that held secrets.
#pragma once

#include <cstddef>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// Overwrites n bytes at p with zeros; the compiler cannot drop the stores.
void SecureZero(void* p, std::size_t n) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
