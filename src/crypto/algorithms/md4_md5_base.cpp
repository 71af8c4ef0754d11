// CMD4MD5Base, see include/quillet/md5.h.
#include "quillet/md5.h"

#include "platform/secure_zero.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

// Inverse of LoadLE32: the least significant byte goes first.
inline void StoreLE32(uint8_t* p, uint32_t v) noexcept
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

CMD4MD5Base::~CMD4MD5Base()
{
    // Nothing of the object stays behind, the compression function included.
    SecureZero(&compress_, sizeof compress_);
    SecureZero(state_, sizeof state_);
    SecureZero(buffer_, sizeof buffer_);
    SecureZero(&fill_, sizeof fill_);
    SecureZero(&total_, sizeof total_);
    SecureZero(&pending_, sizeof pending_);
}

// Sets the four starting words. It must precede Update and restarts a finished object for a new
// message.
void CMD4MD5Base::Init() noexcept
{
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    fill_ = 0;
    total_ = 0;
    pending_ = true;
}

void CMD4MD5Base::Update(const void* data, uint32_t length) noexcept
{
    // Empty input returns early, leaving total_ and the buffer as they were.
    if (length == 0)
        return;
    const auto* p = static_cast<const uint8_t*>(data);
    // total_ counts bytes; Final converts it to bits.
    total_ += length;
    // A partly filled buffer is topped up first. If the input cannot fill it, everything stays
    // buffered and nothing is compressed.
    if (fill_ > 0) {
        const uint32_t take = length < kBlockSize - fill_ ? length : kBlockSize - fill_;
        std::memcpy(buffer_ + fill_, p, take);
        fill_ += take;
        p += take;
        length -= take;
        if (fill_ < kBlockSize)
            return;
        compress_(state_, buffer_, 1);
        fill_ = 0;
    }
    // Whole blocks are compressed straight from the input.
    if (length >= kBlockSize) {
        // For example, 200 bytes left gives 3 blocks (192 bytes) compressed directly from the
        // input, and 8 bytes go to the buffer.
        const uint32_t blocks = length / kBlockSize;
        compress_(state_, p, blocks);
        p += blocks * kBlockSize;
        length -= blocks * kBlockSize;
    }
    // The buffer is empty at this point and the rest is shorter than a block, so it is copied to
    // the start.
    if (length > 0) {
        std::memcpy(buffer_, p, length);
        fill_ = length;
    }
}

void CMD4MD5Base::Final(void* out) noexcept
{
    if (pending_) {
        // Shifting by 3 multiplies by 8; the bit length is kept modulo 2^64.
        const uint64_t bits = total_ << 3;
        // fill_ is at most 63 here, so the 0x80 marker always fits.
        buffer_[fill_++] = 0x80;
        // The last 8 bytes hold the length. If fill_ exceeds 56 after the marker, this block is
        // zero-filled and compressed, and the length goes in a fresh block. For example, 60
        // buffered bytes take two final blocks.
        if (fill_ > kBlockSize - 8) {
            std::memset(buffer_ + fill_, 0, kBlockSize - fill_);
            compress_(state_, buffer_, 1);
            fill_ = 0;
        }
        // Zeros run up to byte 56, then the bit count follows, low word first.
        std::memset(buffer_ + fill_, 0, kBlockSize - 8 - fill_);
        StoreLE32(buffer_ + 56, static_cast<uint32_t>(bits));
        StoreLE32(buffer_ + 60, static_cast<uint32_t>(bits >> 32));
        compress_(state_, buffer_, 1);
        SecureZero(buffer_, sizeof buffer_);
        fill_ = 0;
        pending_ = false;
    }
    // The output is the four state words, little-endian, 16 bytes in all.
    auto* o = static_cast<uint8_t*>(out);
    for (int k = 0; k < 4; ++k)
        StoreLE32(o + 4 * k, state_[k]);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
