/*
 * Fills the caller's buffer from the kernel with getrandom. It calls again after short reads and
 * after interruptions by a signal until every byte is written; any other error returns false.
 */
#include "platform/entropy.h"

#include <cerrno>
#include <sys/random.h>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

bool GetEntropy(void* out, std::size_t n) noexcept
{
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
