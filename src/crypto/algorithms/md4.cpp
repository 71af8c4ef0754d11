// CMD4, see include/quillet/md4.h.
#include "quillet/md4.h"

#include "platform/secure_zero.h"

#include <bit>
#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

inline uint32_t LoadLE32(const uint8_t* p) noexcept
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t v) noexcept
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The three auxiliary functions, in forms that need few instructions.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) noexcept { return z ^ (x & (y ^ z)); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) noexcept { return (x & y) | (z & (x | y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) noexcept { return x ^ y ^ z; }

constexpr uint32_t kRound2 = 0x5a827999;
constexpr uint32_t kRound3 = 0x6ed9eba1;
constexpr int kRound3Order[4] = {0, 2, 1, 3};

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
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        for (int k = 0; k < 16; k += 4) {
            Step<F, 3>(a, b, c, d, x(k));
            Step<F, 7>(d, a, b, c, x(k + 1));
            Step<F, 11>(c, d, a, b, x(k + 2));
            Step<F, 19>(b, c, d, a, x(k + 3));
        }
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

CMD4::~CMD4()
{
    SecureZero(state_, sizeof state_);
    SecureZero(buffer_, sizeof buffer_);
    SecureZero(&fill_, sizeof fill_);
    SecureZero(&total_, sizeof total_);
    SecureZero(&pending_, sizeof pending_);
}

void CMD4::Init() noexcept
{
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    fill_ = 0;
    total_ = 0;
    pending_ = true;
}

void CMD4::Update(const void* data, uint32_t length) noexcept
{
    if (length == 0)
        return;
    const auto* p = static_cast<const uint8_t*>(data);
    total_ += length;
    if (fill_ > 0) {
        const uint32_t take = length < kBlockSize - fill_ ? length : kBlockSize - fill_;
        std::memcpy(buffer_ + fill_, p, take);
        fill_ += take;
        p += take;
        length -= take;
        if (fill_ < kBlockSize)
            return;
        Compress(state_, buffer_, 1);
        fill_ = 0;
    }
    // Whole blocks are compressed straight from the input.
    if (length >= kBlockSize) {
        const uint32_t blocks = length / kBlockSize;
        Compress(state_, p, blocks);
        p += blocks * kBlockSize;
        length -= blocks * kBlockSize;
    }
    if (length > 0) {
        std::memcpy(buffer_, p, length);
        fill_ = length;
    }
}

void CMD4::Final(void* out) noexcept
{
    if (pending_) {
        const uint64_t bits = total_ << 3;
        buffer_[fill_++] = 0x80;
        if (fill_ > kBlockSize - 8) {
            std::memset(buffer_ + fill_, 0, kBlockSize - fill_);
            Compress(state_, buffer_, 1);
            fill_ = 0;
        }
        std::memset(buffer_ + fill_, 0, kBlockSize - 8 - fill_);
        StoreLE32(buffer_ + 56, static_cast<uint32_t>(bits));
        StoreLE32(buffer_ + 60, static_cast<uint32_t>(bits >> 32));
        Compress(state_, buffer_, 1);
        SecureZero(buffer_, sizeof buffer_);
        fill_ = 0;
        pending_ = false;
    }
    auto* o = static_cast<uint8_t*>(out);
    for (int k = 0; k < 4; ++k)
        StoreLE32(o + 4 * k, state_[k]);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
