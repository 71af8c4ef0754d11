// CSHABase, see include/quillet/sha1.h.
#include "quillet/sha1.h"

#include "platform/secure_zero.h"

#include <bit>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

inline void StoreBE32(uint8_t* p, uint32_t v) noexcept
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline uint32_t Choose(uint32_t x, uint32_t y, uint32_t z) noexcept { return z ^ (x & (y ^ z)); }
inline uint32_t Parity(uint32_t x, uint32_t y, uint32_t z) noexcept { return x ^ y ^ z; }
// The two terms never share a set bit, so adding them equals or-ing them,
// and the additions can run in parallel with the rest of the round.
inline uint32_t Majority(uint32_t x, uint32_t y, uint32_t z) noexcept
{
    return (x & y) + (z & (x ^ y));
}

// One round with the roles of the five words given by the caller: the
// rounds rotate the names instead of moving the values. rotl(a, 5) is added
// last: a is the only input that the previous round has just produced.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t), uint32_t K>
inline void Round(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t w) noexcept
{
    e += w + K;
    e += Fn(b, c, d);
    e += std::rotl(a, 5);
    b = std::rotl(b, 30);
}

// Twenty rounds of one kind, starting at schedule word t.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t), uint32_t K>
inline void Twenty(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                   const uint32_t* w) noexcept
{
    for (int t = 0; t < 20; t += 5) {
        Round<Fn, K>(a, b, c, d, e, w[t]);
        Round<Fn, K>(e, a, b, c, d, w[t + 1]);
        Round<Fn, K>(d, e, a, b, c, w[t + 2]);
        Round<Fn, K>(c, d, e, a, b, w[t + 3]);
        Round<Fn, K>(b, c, d, e, a, w[t + 4]);
    }
}

// SHA-1's schedule word T, computed in the round that uses it. The last 16
// words live in the ring w[T & 15]: word T replaces word T - 16, which is
// its last input.
template <int T>
inline uint32_t Sha1Word(uint32_t* w, const uint8_t* block) noexcept
{
    uint32_t v;
    if constexpr (T < 16) {
        std::memcpy(&v, block + 4 * T, sizeof v);
        if constexpr (std::endian::native == std::endian::little)
            v = __builtin_bswap32(v);
    } else {
        v = std::rotl(w[(T - 3) & 15] ^ w[(T - 8) & 15] ^ w[(T - 14) & 15] ^ w[T & 15], 1);
    }
    w[T & 15] = v;
    return v;
}

// SHA-1 round T with its function and constant.
template <int T>
inline void Sha1Round(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t* w,
                      const uint8_t* block) noexcept
{
    const uint32_t word = Sha1Word<T>(w, block);
    if constexpr (T < 20)
        Round<Choose, 0x5a827999>(a, b, c, d, e, word);
    else if constexpr (T < 40)
        Round<Parity, 0x6ed9eba1>(a, b, c, d, e, word);
    else if constexpr (T < 60)
        Round<Majority, 0x8f1bbcdc>(a, b, c, d, e, word);
    else
        Round<Parity, 0xca62c1d6>(a, b, c, d, e, word);
}

// Rounds T to T + 4, the five names back in place afterwards.
template <int T>
inline void Sha1Five(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* w,
                     const uint8_t* block) noexcept
{
    Sha1Round<T>(a, b, c, d, e, w, block);
    Sha1Round<T + 1>(e, a, b, c, d, w, block);
    Sha1Round<T + 2>(d, e, a, b, c, w, block);
    Sha1Round<T + 3>(c, d, e, a, b, w, block);
    Sha1Round<T + 4>(b, c, d, e, a, w, block);
}

// All 80 rounds of SHA-1 over count blocks, the schedule fused into the
// rounds, fully unrolled. The ring is wiped once, after the last block.
void Sha1Blocks(uint32_t* state, const uint8_t* blocks, uint64_t count) noexcept
{
    uint32_t ring[16];
    for (; count > 0; --count, blocks += CSHABase::kBlockSize) {
        uint32_t a = state[0];
        uint32_t b = state[1];
        uint32_t c = state[2];
        uint32_t d = state[3];
        uint32_t e = state[4];
        [&]<int... G>(std::integer_sequence<int, G...>)
        {
            (Sha1Five<5 * G>(a, b, c, d, e, ring, blocks), ...);
        }
        (std::make_integer_sequence<int, 16>{});
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    SecureZero(ring, sizeof ring);
}

} // namespace

CSHABase::~CSHABase()
{
    SecureZero(state_, sizeof state_);
    SecureZero(buffer_, sizeof buffer_);
    SecureZero(&fill_, sizeof fill_);
    SecureZero(&total_, sizeof total_);
    SecureZero(&pending_, sizeof pending_);
}

void CSHABase::Init() noexcept
{
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    state_[4] = 0xc3d2e1f0;
    fill_ = 0;
    total_ = 0;
    pending_ = true;
}

void CSHABase::ProcessBlocks(const uint8_t* blocks, uint64_t count) noexcept
{
    // SHA-1 itself takes the fused path; a class with its own schedule has
    // its ExpandBlock called once per block.
    if (typeid(*this) == typeid(CSHA1)) {
        Sha1Blocks(state_, blocks, count);
        return;
    }
    uint32_t w[kScheduleWords];
    uint32_t a = state_[0];
    uint32_t b = state_[1];
    uint32_t c = state_[2];
    uint32_t d = state_[3];
    uint32_t e = state_[4];
    for (; count > 0; --count, blocks += kBlockSize) {
        ExpandBlock(blocks, w);
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;
        Twenty<Choose, 0x5a827999>(a, b, c, d, e, w);
        Twenty<Parity, 0x6ed9eba1>(a, b, c, d, e, w + 20);
        Twenty<Majority, 0x8f1bbcdc>(a, b, c, d, e, w + 40);
        Twenty<Parity, 0xca62c1d6>(a, b, c, d, e, w + 60);
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }
    state_[0] = a;
    state_[1] = b;
    state_[2] = c;
    state_[3] = d;
    state_[4] = e;
    SecureZero(w, sizeof w);
}

void CSHABase::Update(const void* data, uint32_t length) noexcept
{
    if (length == 0)
        return;
    const auto* p = static_cast<const uint8_t*>(data);
    total_ += length;
    if (length < kBlockSize - fill_) {
        std::memcpy(buffer_ + fill_, p, length);
        fill_ += length;
        return;
    }
    if (fill_ > 0) {
        const uint32_t take = kBlockSize - fill_;
        std::memcpy(buffer_ + fill_, p, take);
        p += take;
        length -= take;
        ProcessBlocks(buffer_, 1);
        fill_ = 0;
    }
    // Whole blocks are compressed straight from the input.
    if (length >= kBlockSize) {
        const uint32_t blocks = length / kBlockSize;
        ProcessBlocks(p, blocks);
        p += blocks * kBlockSize;
        length -= blocks * kBlockSize;
    }
    if (length > 0) {
        std::memcpy(buffer_, p, length);
        fill_ = length;
    }
}

void CSHABase::Final(void* out) noexcept
{
    if (pending_) {
        const uint64_t bits = total_ << 3;
        buffer_[fill_++] = 0x80;
        if (fill_ > kBlockSize - 8) {
            std::memset(buffer_ + fill_, 0, kBlockSize - fill_);
            ProcessBlocks(buffer_, 1);
            fill_ = 0;
        }
        std::memset(buffer_ + fill_, 0, kBlockSize - 8 - fill_);
        StoreBE32(buffer_ + 56, static_cast<uint32_t>(bits >> 32));
        StoreBE32(buffer_ + 60, static_cast<uint32_t>(bits));
        ProcessBlocks(buffer_, 1);
        SecureZero(buffer_, sizeof buffer_);
        fill_ = 0;
        pending_ = false;
    }
    auto* o = static_cast<uint8_t*>(out);
    for (int k = 0; k < 5; ++k)
        StoreBE32(o + 4 * k, state_[k]);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
