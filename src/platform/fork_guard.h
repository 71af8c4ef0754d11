// Detection of a child process made by fork.
#pragma once

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// A number that changes in a child process right after fork (every fork
// made through the C library, in any thread). Compare a remembered value
// with the current one to learn that the process is a copy of the one that
// remembered it. The first call installs the fork handler.
uint32_t GetForkGeneration() noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
