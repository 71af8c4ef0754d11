// CSHA256Base, CSHA512Base and the four digests; see include/quillet/sha2.h.
//
// Both families share one engine over their word type: the rounds are fully
// unrolled, and each round computes its schedule word into a 16-word ring in
// the round that uses it (word t replaces word t - 16, its last input), so
// the processor overlaps the schedule with the rounds' dependency chain.
#include "quillet/sha2.h"

#include "platform/secure_zero.h"

#include <bit>
#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

struct Sha256Family {
    using Word = uint32_t;
    static constexpr int kRounds = 64;
    static constexpr uint32_t kBlockSize = 64;
    static constexpr uint32_t kLengthBytes = 8; // bit count in the padding
    static constexpr uint32_t K[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2,
    };
    // The rotations nested (rotr(rotr(x, a) ^ x, b) = rotr(x, a + b) ^
    // rotr(x, b)): one copy of x instead of three.
    static Word BigSigma0(Word x) noexcept // rotr 2, 13, 22
    {
        return std::rotr(std::rotr(std::rotr(x, 9) ^ x, 11) ^ x, 2);
    }
    static Word BigSigma1(Word x) noexcept // rotr 6, 11, 25
    {
        return std::rotr(std::rotr(std::rotr(x, 14) ^ x, 5) ^ x, 6);
    }
    static Word SmallSigma0(Word x) noexcept // rotr 7, 18, shr 3
    {
        return std::rotr(std::rotr(x, 11) ^ x, 7) ^ (x >> 3);
    }
    static Word SmallSigma1(Word x) noexcept // rotr 17, 19, shr 10
    {
        return std::rotr(std::rotr(x, 2) ^ x, 17) ^ (x >> 10);
    }
    static Word Swap(Word x) noexcept { return __builtin_bswap32(x); }
};

struct Sha512Family {
    using Word = uint64_t;
    static constexpr int kRounds = 80;
    static constexpr uint32_t kBlockSize = 128;
    static constexpr uint32_t kLengthBytes = 16;
    static constexpr uint64_t K[80] = {
        0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
        0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
        0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
        0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
        0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
        0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
        0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
        0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
        0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
        0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
        0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
        0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
        0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
        0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
        0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
        0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
        0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
        0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
        0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
        0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
    };
    static Word BigSigma0(Word x) noexcept // rotr 28, 34, 39
    {
        return std::rotr(std::rotr(std::rotr(x, 5) ^ x, 6) ^ x, 28);
    }
    static Word BigSigma1(Word x) noexcept // rotr 14, 18, 41
    {
        return std::rotr(std::rotr(std::rotr(x, 23) ^ x, 4) ^ x, 14);
    }
    static Word SmallSigma0(Word x) noexcept // rotr 1, 8, shr 7
    {
        return std::rotr(std::rotr(x, 7) ^ x, 1) ^ (x >> 7);
    }
    static Word SmallSigma1(Word x) noexcept // rotr 19, 61, shr 6
    {
        return std::rotr(std::rotr(x, 42) ^ x, 19) ^ (x >> 6);
    }
    static Word Swap(Word x) noexcept { return __builtin_bswap64(x); }
};

constexpr uint32_t kSha224Initial[8] = {
    0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939, 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4,
};
constexpr uint32_t kSha256Initial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
constexpr uint64_t kSha384Initial[8] = {
    0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
    0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4,
};
constexpr uint64_t kSha512Initial[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

template <class W>
inline W Choose(W x, W y, W z) noexcept
{
    return z ^ (x & (y ^ z));
}

// Schedule word R, computed in the round that uses it, kept in the ring.
template <class F, int R>
[[gnu::always_inline]] inline typename F::Word ScheduleWord(typename F::Word* w,
                                                            const uint8_t* block) noexcept
{
    using W = typename F::Word;
    W v;
    if constexpr (R < 16) {
        std::memcpy(&v, block + sizeof(W) * R, sizeof v);
        if constexpr (std::endian::native == std::endian::little)
            v = F::Swap(v);
    } else {
        v = w[R & 15] + F::SmallSigma1(w[(R - 2) & 15]) + w[(R - 7) & 15] +
            F::SmallSigma0(w[(R - 15) & 15]);
    }
    w[R & 15] = v;
    return v;
}

// Round R with the roles of the eight words given by the caller: the rounds
// rotate the names instead of moving the values. Majority(a, b, c) is
// b ^ ((a ^ b) & (b ^ c)), and b ^ c is the a ^ b of the round before, kept
// in bc.
template <class F, int R, class W = typename F::Word>
[[gnu::always_inline]] inline void Round(W a, W b, W& d, W e, W f, W g, W& h, W& bc, W* w,
                                         const uint8_t* block) noexcept
{
    h += F::K[R] + ScheduleWord<F, R>(w, block);
    h += F::BigSigma1(e) + Choose(e, f, g);
    d += h;
    const W ab = a ^ b;
    h += F::BigSigma0(a) + (b ^ (ab & bc));
    bc = ab;
}

// Rounds R to R + 7, the eight names back in place afterwards. Inlined
// into one function with the whole block, so that the eight words stay in
// registers.
template <class F, int R, class W = typename F::Word>
[[gnu::always_inline]] inline void Eight(W& a, W& b, W& c, W& d, W& e, W& f, W& g, W& h, W& bc,
                                         W* w, const uint8_t* block) noexcept
{
    Round<F, R>(a, b, d, e, f, g, h, bc, w, block);
    Round<F, R + 1>(h, a, c, d, e, f, g, bc, w, block);
    Round<F, R + 2>(g, h, b, c, d, e, f, bc, w, block);
    Round<F, R + 3>(f, g, a, b, c, d, e, bc, w, block);
    Round<F, R + 4>(e, f, h, a, b, c, d, bc, w, block);
    Round<F, R + 5>(d, e, g, h, a, b, c, bc, w, block);
    Round<F, R + 6>(c, d, f, g, h, a, b, bc, w, block);
    Round<F, R + 7>(b, c, e, f, g, h, a, bc, w, block);
}

// Rounds R to the last, eight at a time.
template <class F, int R, class W = typename F::Word>
[[gnu::always_inline]] inline void AllRounds(W& a, W& b, W& c, W& d, W& e, W& f, W& g, W& h, W& bc,
                                             W* w, const uint8_t* block) noexcept
{
    Eight<F, R>(a, b, c, d, e, f, g, h, bc, w, block);
    if constexpr (R + 8 < F::kRounds)
        AllRounds<F, R + 8>(a, b, c, d, e, f, g, h, bc, w, block);
}

// Compresses count consecutive blocks into the state; the ring is wiped
// once, after the last block.
template <class F>
void Compress(typename F::Word* state, const uint8_t* blocks, uint64_t count) noexcept
{
    using W = typename F::Word;
    W ring[16];
    for (; count > 0; --count, blocks += F::kBlockSize) {
        W a = state[0];
        W b = state[1];
        W c = state[2];
        W d = state[3];
        W e = state[4];
        W f = state[5];
        W g = state[6];
        W h = state[7];
        W bc = b ^ c;
        AllRounds<F, 0>(a, b, c, d, e, f, g, h, bc, ring, blocks);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    SecureZero(ring, sizeof ring);
}

template <class F>
void Absorb(typename F::Word* state, uint8_t* buffer, uint32_t& fill, uint64_t& total,
            const void* data, uint32_t length) noexcept
{
    if (length == 0)
        return;
    const auto* p = static_cast<const uint8_t*>(data);
    total += length;
    if (length < F::kBlockSize - fill) {
        std::memcpy(buffer + fill, p, length);
        fill += length;
        return;
    }
    if (fill > 0) {
        const uint32_t take = F::kBlockSize - fill;
        std::memcpy(buffer + fill, p, take);
        p += take;
        length -= take;
        Compress<F>(state, buffer, 1);
        fill = 0;
    }
    // Whole blocks are compressed straight from the input.
    if (length >= F::kBlockSize) {
        const uint32_t blocks = length / F::kBlockSize;
        Compress<F>(state, p, blocks);
        p += blocks * F::kBlockSize;
        length -= blocks * F::kBlockSize;
    }
    if (length > 0) {
        std::memcpy(buffer, p, length);
        fill = length;
    }
}

// Pads (0x80, zeros, the bit count big-endian in the last kLengthBytes of
// a block) and compresses the last block or two; wipes the buffer.
template <class F>
void Finish(typename F::Word* state, uint8_t* buffer, uint32_t& fill, uint64_t total) noexcept
{
    buffer[fill++] = 0x80;
    if (fill > F::kBlockSize - F::kLengthBytes) {
        std::memset(buffer + fill, 0, F::kBlockSize - fill);
        Compress<F>(state, buffer, 1);
        fill = 0;
    }
    std::memset(buffer + fill, 0, F::kBlockSize - fill);
    // The bit count total * 8 as a 64-bit number, and for a 16-byte field
    // the three bits that a byte count carries beyond it.
    uint8_t* field = buffer + F::kBlockSize - 8;
    const uint64_t bits = total << 3;
    for (int k = 0; k < 8; ++k)
        field[k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
    if constexpr (F::kLengthBytes == 16)
        buffer[F::kBlockSize - 9] = static_cast<uint8_t>(total >> 61);
    Compress<F>(state, buffer, 1);
    SecureZero(buffer, F::kBlockSize);
    fill = 0;
}

template <class W>
void WriteBigEndian(void* out, const W* state, uint32_t words) noexcept
{
    auto* o = static_cast<uint8_t*>(out);
    for (uint32_t k = 0; k < words; ++k) {
        for (uint32_t b = 0; b < sizeof(W); ++b)
            *o++ = static_cast<uint8_t>(state[k] >> (8 * (sizeof(W) - 1 - b)));
    }
}

} // namespace

CSHA256Base::~CSHA256Base()
{
    // Nothing of the object stays behind, its kind included.
    SecureZero(&initial_, sizeof initial_);
    SecureZero(&digestWords_, sizeof digestWords_);
    SecureZero(state_, sizeof state_);
    SecureZero(buffer_, sizeof buffer_);
    SecureZero(&fill_, sizeof fill_);
    SecureZero(&total_, sizeof total_);
    SecureZero(&pending_, sizeof pending_);
}

void CSHA256Base::Init() noexcept
{
    std::memcpy(state_, initial_, sizeof state_);
    fill_ = 0;
    total_ = 0;
    pending_ = true;
}

void CSHA256Base::Update(const void* data, uint32_t length) noexcept
{
    Absorb<Sha256Family>(state_, buffer_, fill_, total_, data, length);
}

void CSHA256Base::Final(void* out) noexcept
{
    if (pending_) {
        Finish<Sha256Family>(state_, buffer_, fill_, total_);
        pending_ = false;
    }
    WriteBigEndian(out, state_, digestWords_);
}

CSHA224::CSHA224() noexcept : CSHA256Base(kSha224Initial, kDigestSize / 4) { }
CSHA256::CSHA256() noexcept : CSHA256Base(kSha256Initial, kDigestSize / 4) { }

CSHA512Base::~CSHA512Base()
{
    SecureZero(&initial_, sizeof initial_);
    SecureZero(&digestWords_, sizeof digestWords_);
    SecureZero(state_, sizeof state_);
    SecureZero(buffer_, sizeof buffer_);
    SecureZero(&fill_, sizeof fill_);
    SecureZero(&total_, sizeof total_);
    SecureZero(&pending_, sizeof pending_);
}

void CSHA512Base::Init() noexcept
{
    std::memcpy(state_, initial_, sizeof state_);
    fill_ = 0;
    total_ = 0;
    pending_ = true;
}

void CSHA512Base::Update(const void* data, uint32_t length) noexcept
{
    Absorb<Sha512Family>(state_, buffer_, fill_, total_, data, length);
}

void CSHA512Base::Final(void* out) noexcept
{
    if (pending_) {
        Finish<Sha512Family>(state_, buffer_, fill_, total_);
        pending_ = false;
    }
    WriteBigEndian(out, state_, digestWords_);
}

CSHA384::CSHA384() noexcept : CSHA512Base(kSha384Initial, kDigestSize / 8) { }
CSHA512::CSHA512() noexcept : CSHA512Base(kSha512Initial, kDigestSize / 8) { }

} // namespace Kestrav::Platform::Security::Crypto::Quillet
