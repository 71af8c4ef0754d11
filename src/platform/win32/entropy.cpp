// Entropy from the system's preferred generator (BCryptGenRandom).
#include "platform/entropy.h"

#include "velmora/types.h"

#include <bcrypt.h>

#include <algorithm>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// It returns false at the first call that fails, leaving the bytes already filled in place. With n
// of 0 it returns true without calling the generator.
bool GetEntropy(void* out, std::size_t n) noexcept
{
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        // BCryptGenRandom counts in ULONG; this cap keeps each request in range whatever the
        // size_t.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n, 0x10000000));
        if (BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
