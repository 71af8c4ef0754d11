// CMD2, see include/quillet/md2.h.
#include "quillet/md2.h"

#include "platform/secure_zero.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

// The substitution table of the algorithm: a permutation of 0..255 built
// from the digits of pi.
constexpr uint8_t kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20,
};

// The 18 rounds over the 48-byte working block: the state, the message
// block and their XOR. The working block is wiped before returning.
void Mix(uint8_t* state, const uint8_t* block) noexcept
{
    // x is the 48-byte working block. Bytes 0 to 15 copy the state, 16 to 31 the message block,
    // and 32 to 47 their XOR.
    uint8_t x[48];
    for (int k = 0; k < 16; ++k) {
        x[k] = state[k];
        x[16 + k] = block[k];
        x[32 + k] = static_cast<uint8_t>(state[k] ^ block[k]);
    }
    // t chains through every byte. Each byte is XORed with the table entry picked by the previous
    // byte's new value, so a change in one byte reaches all later bytes of the round.
    uint32_t t = 0;
    for (uint32_t round = 0; round < 18; ++round) {
        for (int k = 0; k < 48; ++k) {
            x[k] = static_cast<uint8_t>(x[k] ^ kPiSubst[t]);
            t = x[k];
        }
        // Adding the round number and keeping the low 8 bits keeps t a valid table index. For
        // example, t = 255 after round 1 becomes 0.
        t = (t + round) & 0xff;
    }
    // Only the first 16 bytes become the new state; the other 32 are scratch.
    std::memcpy(state, x, 16);
    SecureZero(x, sizeof x);
}

} // namespace

// Every field is wiped, so neither the digest nor buffered input outlives the object.
CMD2::~CMD2()
{
    SecureZero(state_, sizeof state_);
    SecureZero(checksum_, sizeof checksum_);
    SecureZero(&fill_, sizeof fill_);
    SecureZero(buffer_, sizeof buffer_);
    SecureZero(&pending_, sizeof pending_);
}

// Must run before Update. pending_ records that Final still has to pad and close the message.
void CMD2::Init() noexcept
{
    std::memset(state_, 0, sizeof state_);
    std::memset(checksum_, 0, sizeof checksum_);
    fill_ = 0;
    pending_ = true;
}

// Each 16-byte block feeds both the state and the running checksum; Final later mixes the checksum
// in as one more block.
void CMD2::ProcessBlock(const uint8_t* block) noexcept
{
    Mix(state_, block);
    // The running checksum; its last byte carries over to the next block.
    uint8_t last = checksum_[15];
    for (int k = 0; k < 16; ++k) {
        // The table is indexed by the message byte XORed with the previous checksum byte, which
        // for byte 0 is byte 15 left by the previous block.
        checksum_[k] = static_cast<uint8_t>(checksum_[k] ^ kPiSubst[block[k] ^ last]);
        last = checksum_[k];
    }
}

void CMD2::Update(const void* data, uint32_t length) noexcept
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // take is the smaller of the input left and the room left in buffer_. For example, fill_
        // 10 with 20 bytes of input gives 6.
        const uint32_t take = length < kBlockSize - fill_ ? length : kBlockSize - fill_;
        // A whole block arriving while the buffer is empty is processed in place, without copying.
        if (fill_ == 0 && take == kBlockSize) {
            ProcessBlock(p);
        } else {
            std::memcpy(buffer_ + fill_, p, take);
            fill_ += take;
            if (fill_ == kBlockSize) {
                ProcessBlock(buffer_);
                fill_ = 0;
            }
        }
        p += take;
        length -= take;
    }
}

void CMD2::Final(void* out) noexcept
{
    // Padding runs once. A later call copies out the same state_ unchanged.
    if (pending_) {
        // i bytes of value i, 1 to 16, up to a whole block.
        const auto pad = static_cast<uint8_t>(kBlockSize - fill_);
        std::memset(buffer_ + fill_, pad, pad);
        ProcessBlock(buffer_);
        // The checksum, which by now includes the padded block, is mixed into the state as the
        // final block.
        Mix(state_, checksum_);
        SecureZero(buffer_, sizeof buffer_);
        fill_ = 0;
        pending_ = false;
    }
    // The digest is the first kDigestSize bytes of state_.
    std::memcpy(out, state_, kDigestSize);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
