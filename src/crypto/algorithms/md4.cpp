// CMD4, see include/quillet/md4.h.
#include "quillet/md4.h"

#include <bit>

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

// Builds a word least significant byte first; bytes 01 02 03 04 give 0x04030201.
inline uint32_t LoadLE32(const uint8_t* p) noexcept
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The three auxiliary functions, in forms that need few instructions.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) noexcept { return z ^ (x & (y ^ z)); }
// Majority: each result bit takes the value held by at least two of x, y and z.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) noexcept { return (x & y) | (z & (x | y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) noexcept { return x ^ y ^ z; }

// Added to every word in round 2, and kRound3 to every word in round 3. Round 1 adds no constant.
constexpr uint32_t kRound2 = 0x5a827999;
constexpr uint32_t kRound3 = 0x6ed9eba1;
// Each entry k supplies words k, k+8, k+4, k+12, so round 3 visits 0,8,4,12, 2,10,6,14, 1,9,5,13,
// 3,11,7,15.
constexpr int kRound3Order[4] = {0, 2, 1, 3};

// One step replaces a with the rotation of a plus Fn of the other three plus the word. Unlike MD5,
// nothing is added after the rotation.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t), int S>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x) noexcept
{
    a = std::rotl(a + Fn(b, c, d) + x, S);
}

// Compresses count 64-byte blocks into the state.
void Compress(uint32_t* state, const uint8_t* p, uint64_t count) noexcept
{
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    for (; count > 0; --count, p += 64) {
        // Message words are read from the block where they are used, so no
        // copy of the input is left behind on the stack.
        const auto x = [p](int k) noexcept { return LoadLE32(p + 4 * k); };
        // Kept so the block's result can be added to the values it started from.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // Round 1 takes the words in order, four per pass, updating a, d, c, b in turn with shifts
        // 3, 7, 11, 19.
        for (int k = 0; k < 16; k += 4) {
            Step<F, 3>(a, b, c, d, x(k));
            Step<F, 7>(d, a, b, c, x(k + 1));
            Step<F, 11>(c, d, a, b, x(k + 2));
            Step<F, 19>(b, c, d, a, x(k + 3));
        }
        // Round 2 takes the words column by column: pass k uses k, k+4, k+8, k+12 with shifts 3,
        // 5, 9, 13.
        for (int k = 0; k < 4; ++k) {
            Step<G, 3>(a, b, c, d, x(k) + kRound2);
            Step<G, 5>(d, a, b, c, x(k + 4) + kRound2);
            Step<G, 9>(c, d, a, b, x(k + 8) + kRound2);
            Step<G, 13>(b, c, d, a, x(k + 12) + kRound2);
        }
        for (int k : kRound3Order) {
            Step<H, 3>(a, b, c, d, x(k) + kRound3);
            Step<H, 9>(d, a, b, c, x(k + 8) + kRound3);
            Step<H, 11>(c, d, a, b, x(k + 4) + kRound3);
            Step<H, 15>(b, c, d, a, x(k + 12) + kRound3);
        }

        // The additions wrap modulo 2^32.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    // The state is stored only once after the last block, because the registers carry from block
    // to block; a count of 0 leaves it unchanged.
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

} // namespace

// Only the compression function is specific to MD4; the base class does the buffering, padding and
// output.
CMD4::CMD4() noexcept : CMD4MD5Base(&Compress) { }

} // namespace Kestrav::Platform::Security::Crypto::Quillet
