// CSHA1, see include/quillet/sha1.h.
#include "quillet/sha1.h"

#include <bit>

namespace Kestrav::Platform::Security::Crypto::Quillet {

void CSHA1::ExpandBlock(const uint8_t* block, uint32_t* w) const noexcept
{
    for (int t = 0; t < 16; ++t, block += 4)
        w[t] = static_cast<uint32_t>(block[0]) << 24 | static_cast<uint32_t>(block[1]) << 16 |
            static_cast<uint32_t>(block[2]) << 8 | static_cast<uint32_t>(block[3]);
    // The three newest words ride in registers. Written as a plain loop over
    // w, a compiler may pair up words into vector loads that straddle the
    // stores of the previous pair, which stalls on store forwarding and costs
    // more than all 80 rounds.
    uint32_t back3 = w[13];
    uint32_t back2 = w[14];
    uint32_t back1 = w[15];
    for (int t = 16; t < 80; ++t) {
        const uint32_t next = std::rotl(back3 ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        w[t] = next;
        back3 = back2;
        back2 = back1;
        back1 = next;
    }
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
