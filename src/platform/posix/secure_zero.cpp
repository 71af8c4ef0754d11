#include "platform/secure_zero.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

void SecureZero(void* p, std::size_t n) noexcept
{
    if (p == nullptr || n == 0)
        return;
    std::memset(p, 0, n);
    // The barrier tells the compiler that the zeroed memory is read afterwards.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
