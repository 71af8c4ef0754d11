// CMD5, see include/quillet/md5.h.
#include "quillet/md5.h"

#include <bit>

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

// Builds a word least significant byte first; bytes 01 02 03 04 give 0x04030201.
inline uint32_t LoadLE32(const uint8_t* p) noexcept
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The four auxiliary functions, in forms that need few instructions.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) noexcept { return z ^ (x & (y ^ z)); }
// Selects bits of x where z has a 1 and bits of y elsewhere.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) noexcept { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) noexcept { return x ^ y ^ z; }
// Each bit is y XOR (x OR NOT z).
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) noexcept { return y ^ (x | ~z); }

// Unlike MD4, each step adds its own constant t before rotating and adds b afterwards, so each
// step builds on the register updated just before it.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t), int S>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) noexcept
{
    a = std::rotl(a + Fn(b, c, d) + x + t, S) + b;
}

// Compresses count 64-byte blocks into the state.
void Compress(uint32_t* state, const uint8_t* p, uint64_t count) noexcept
{
    // The state is worked on in locals and stored back once after all blocks.
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    // p advances 64 bytes per block; a count of 0 leaves the state unchanged.
    for (; count > 0; --count, p += 64) {
        // Message words are read from the block where they are used, so no
        // copy of the input is left behind on the stack.
        const auto x = [p](int k) noexcept { return LoadLE32(p + 4 * k); };
        // Kept so the block's result can be added to the values it started from.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // Round 1 uses the words in order 0 to 15, updating a, d, c, b in turn with shifts 7, 12,
        // 17, 22 repeating.
        Step<F, 7>(a, b, c, d, x(0), 0xd76aa478);
        Step<F, 12>(d, a, b, c, x(1), 0xe8c7b756);
        Step<F, 17>(c, d, a, b, x(2), 0x242070db);
        Step<F, 22>(b, c, d, a, x(3), 0xc1bdceee);
        Step<F, 7>(a, b, c, d, x(4), 0xf57c0faf);
        Step<F, 12>(d, a, b, c, x(5), 0x4787c62a);
        Step<F, 17>(c, d, a, b, x(6), 0xa8304613);
        Step<F, 22>(b, c, d, a, x(7), 0xfd469501);
        Step<F, 7>(a, b, c, d, x(8), 0x698098d8);
        Step<F, 12>(d, a, b, c, x(9), 0x8b44f7af);
        Step<F, 17>(c, d, a, b, x(10), 0xffff5bb1);
        Step<F, 22>(b, c, d, a, x(11), 0x895cd7be);
        Step<F, 7>(a, b, c, d, x(12), 0x6b901122);
        Step<F, 12>(d, a, b, c, x(13), 0xfd987193);
        Step<F, 17>(c, d, a, b, x(14), 0xa679438e);
        Step<F, 22>(b, c, d, a, x(15), 0x49b40821);

        // In round 2, step i uses word (1 + 5i) mod 16: 1, 6, 11, 0, 5 and so on. The shifts are
        // 5, 9, 14, 20.
        Step<G, 5>(a, b, c, d, x(1), 0xf61e2562);
        Step<G, 9>(d, a, b, c, x(6), 0xc040b340);
        Step<G, 14>(c, d, a, b, x(11), 0x265e5a51);
        Step<G, 20>(b, c, d, a, x(0), 0xe9b6c7aa);
        Step<G, 5>(a, b, c, d, x(5), 0xd62f105d);
        Step<G, 9>(d, a, b, c, x(10), 0x02441453);
        Step<G, 14>(c, d, a, b, x(15), 0xd8a1e681);
        Step<G, 20>(b, c, d, a, x(4), 0xe7d3fbc8);
        Step<G, 5>(a, b, c, d, x(9), 0x21e1cde6);
        Step<G, 9>(d, a, b, c, x(14), 0xc33707d6);
        Step<G, 14>(c, d, a, b, x(3), 0xf4d50d87);
        Step<G, 20>(b, c, d, a, x(8), 0x455a14ed);
        Step<G, 5>(a, b, c, d, x(13), 0xa9e3e905);
        Step<G, 9>(d, a, b, c, x(2), 0xfcefa3f8);
        Step<G, 14>(c, d, a, b, x(7), 0x676f02d9);
        Step<G, 20>(b, c, d, a, x(12), 0x8d2a4c8a);

        // In round 3, step i uses word (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on. The shifts are
        // 4, 11, 16, 23.
        Step<H, 4>(a, b, c, d, x(5), 0xfffa3942);
        Step<H, 11>(d, a, b, c, x(8), 0x8771f681);
        Step<H, 16>(c, d, a, b, x(11), 0x6d9d6122);
        Step<H, 23>(b, c, d, a, x(14), 0xfde5380c);
        Step<H, 4>(a, b, c, d, x(1), 0xa4beea44);
        Step<H, 11>(d, a, b, c, x(4), 0x4bdecfa9);
        Step<H, 16>(c, d, a, b, x(7), 0xf6bb4b60);
        Step<H, 23>(b, c, d, a, x(10), 0xbebfbc70);
        Step<H, 4>(a, b, c, d, x(13), 0x289b7ec6);
        Step<H, 11>(d, a, b, c, x(0), 0xeaa127fa);
        Step<H, 16>(c, d, a, b, x(3), 0xd4ef3085);
        Step<H, 23>(b, c, d, a, x(6), 0x04881d05);
        Step<H, 4>(a, b, c, d, x(9), 0xd9d4d039);
        Step<H, 11>(d, a, b, c, x(12), 0xe6db99e5);
        Step<H, 16>(c, d, a, b, x(15), 0x1fa27cf8);
        Step<H, 23>(b, c, d, a, x(2), 0xc4ac5665);

        // In round 4, step i uses word 7i mod 16: 0, 7, 14, 5 and so on. The shifts are 6, 10, 15,
        // 21.
        Step<I, 6>(a, b, c, d, x(0), 0xf4292244);
        Step<I, 10>(d, a, b, c, x(7), 0x432aff97);
        Step<I, 15>(c, d, a, b, x(14), 0xab9423a7);
        Step<I, 21>(b, c, d, a, x(5), 0xfc93a039);
        Step<I, 6>(a, b, c, d, x(12), 0x655b59c3);
        Step<I, 10>(d, a, b, c, x(3), 0x8f0ccc92);
        Step<I, 15>(c, d, a, b, x(10), 0xffeff47d);
        Step<I, 21>(b, c, d, a, x(1), 0x85845dd1);
        Step<I, 6>(a, b, c, d, x(8), 0x6fa87e4f);
        Step<I, 10>(d, a, b, c, x(15), 0xfe2ce6e0);
        Step<I, 15>(c, d, a, b, x(6), 0xa3014314);
        Step<I, 21>(b, c, d, a, x(13), 0x4e0811a1);
        Step<I, 6>(a, b, c, d, x(4), 0xf7537e82);
        Step<I, 10>(d, a, b, c, x(11), 0xbd3af235);
        Step<I, 15>(c, d, a, b, x(2), 0x2ad7d2bb);
        Step<I, 21>(b, c, d, a, x(9), 0xeb86d391);

        // Feed-forward: the block's result is added to its input state, wrapping modulo 2^32.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

} // namespace

// Only the compression function is specific to MD5; the base class does the buffering, padding and
// output.
CMD5::CMD5() noexcept : CMD4MD5Base(&Compress) { }

} // namespace Kestrav::Platform::Security::Crypto::Quillet
