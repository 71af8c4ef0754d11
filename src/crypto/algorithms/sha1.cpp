// CSHA1, see include/quillet/sha1.h.
#include "quillet/sha1.h"

#include <bit>

namespace Kestrav::Platform::Security::Crypto::Quillet {

void CSHA1::ExpandBlock(const uint8_t* block, uint32_t* w) const noexcept
{
    for (int t = 0; t < 16; ++t, block += 4)
        w[t] = static_cast<uint32_t>(block[0]) << 24 | static_cast<uint32_t>(block[1]) << 16 |
               static_cast<uint32_t>(block[2]) << 8 | static_cast<uint32_t>(block[3]);
    for (int t = 16; t < 80; ++t)
        w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
