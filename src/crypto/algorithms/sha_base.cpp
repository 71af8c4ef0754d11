// CSHABase, see include/quillet/sha1.h.
#include "quillet/sha1.h"

#include "platform/secure_zero.h"

#include <bit>
#include <cstring>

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
inline uint32_t Majority(uint32_t x, uint32_t y, uint32_t z) noexcept { return (x & y) + (z & (x ^ y)); }

// One round with the roles of the five words given by the caller: the
// rounds rotate the names instead of moving the values.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t), uint32_t K>
inline void Round(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t w) noexcept
{
    e += std::rotl(a, 5) + Fn(b, c, d) + K + w;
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

void CSHABase::ProcessBlocks(const uint8_t* blocks, uint64_t count, uint32_t* w) noexcept
{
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
    uint32_t w[kScheduleWords];
    if (fill_ > 0) {
        const uint32_t take = kBlockSize - fill_;
        std::memcpy(buffer_ + fill_, p, take);
        p += take;
        length -= take;
        ProcessBlocks(buffer_, 1, w);
        fill_ = 0;
    }
    // Whole blocks are compressed straight from the input.
    if (length >= kBlockSize) {
        const uint32_t blocks = length / kBlockSize;
        ProcessBlocks(p, blocks, w);
        p += blocks * kBlockSize;
        length -= blocks * kBlockSize;
    }
    if (length > 0) {
        std::memcpy(buffer_, p, length);
        fill_ = length;
    }
    SecureZero(w, sizeof w);
}

void CSHABase::Final(void* out) noexcept
{
    if (pending_) {
        uint32_t w[kScheduleWords];
        const uint64_t bits = total_ << 3;
        buffer_[fill_++] = 0x80;
        if (fill_ > kBlockSize - 8) {
            std::memset(buffer_ + fill_, 0, kBlockSize - fill_);
            ProcessBlocks(buffer_, 1, w);
            fill_ = 0;
        }
        std::memset(buffer_ + fill_, 0, kBlockSize - 8 - fill_);
        StoreBE32(buffer_ + 56, static_cast<uint32_t>(bits >> 32));
        StoreBE32(buffer_ + 60, static_cast<uint32_t>(bits));
        ProcessBlocks(buffer_, 1, w);
        SecureZero(w, sizeof w);
        SecureZero(buffer_, sizeof buffer_);
        fill_ = 0;
        pending_ = false;
    }
    auto* o = static_cast<uint8_t*>(out);
    for (int k = 0; k < 5; ++k)
        StoreBE32(o + 4 * k, state_[k]);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
