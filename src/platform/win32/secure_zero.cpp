#include "platform/secure_zero.h"

#include "velmora/types.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

void SecureZero(void* p, std::size_t n) noexcept
{
    if (p == nullptr || n == 0)
        return;
    // Volatile stores: the compiler cannot drop them.
    SecureZeroMemory(p, n);
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
