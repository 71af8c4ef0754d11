// CMD4MD5Engine: the part that MD4 and MD5 have in common.
//
// Both digests start from the same four state words, cut the message into
// 64-byte blocks, end it with the same padding (0x80, zeros, and the bit
// length as a 64-bit little-endian number in the last eight bytes of a
// block) and write the four state words little-endian as the digest. They
// differ only in the compression function, which the caller hands to Update
// and Final. CMD4 and CMD5 each hold one engine; it is not meant for use on
// its own.
//
// The message length is counted in 64 bits, so messages of any length hash
// correctly. Nothing allocates or fails. The destructor overwrites the state,
// the buffered input and the counters with zeros.
#pragma once

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet::Detail {

class CMD4MD5Engine {
public:
    static constexpr uint32_t kDigestSize = 16;
    static constexpr uint32_t kBlockSize = 64;

    // Compresses count consecutive 64-byte blocks into the four state words.
    using CompressFunction = void (*)(uint32_t* state, const uint8_t* blocks, uint64_t count) noexcept;

    CMD4MD5Engine() noexcept = default;
    CMD4MD5Engine(const CMD4MD5Engine&) = delete;
    CMD4MD5Engine& operator=(const CMD4MD5Engine&) = delete;
    ~CMD4MD5Engine();

    // Loads the initial state A to D, zeroes the counters, sets a digest
    // pending.
    void Init() noexcept;
    // Absorbs length bytes at data; a length of 0 does nothing.
    void Update(const void* data, uint32_t length, CompressFunction compress) noexcept;
    // Pads and compresses the last block(s) if a digest is pending, then
    // writes the 16-byte digest to out (again the same one on later calls).
    void Final(void* out, CompressFunction compress) noexcept;

private:
    uint32_t state_[4] = {};
    uint8_t buffer_[kBlockSize] = {};
    uint32_t fill_ = 0;
    uint64_t total_ = 0;
    bool pending_ = false;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet::Detail
