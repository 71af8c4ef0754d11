// MD5 (RFC 1321), and CMD4MD5Base, the part MD4 (md4.h) and MD5 share.
//
// Both digests start from the same four state words, cut the message into
// 64-byte blocks, end it with the same padding (0x80, zeros, and the bit
// length as a 64-bit little-endian number in the last eight bytes of a
// block) and write the four state words A to D little-endian as the digest.
// CMD4MD5Base does all of that; CMD4 and CMD5 each hand it their compression
// function. Messages of any length are hashed correctly: the length that
// enters the padding is counted in 64 bits.
#pragma once

#include "quillet/hash_algorithm.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CMD4MD5Base : public IBlockBasedHash {
public:
    static constexpr uint32_t kDigestSize = 16;
    static constexpr uint32_t kBlockSize = 64;

    CMD4MD5Base(const CMD4MD5Base&) = delete;
    CMD4MD5Base& operator=(const CMD4MD5Base&) = delete;
    ~CMD4MD5Base() override;

    void Init() noexcept override;
    void Update(const void* data, uint32_t length) noexcept override;
    void Final(void* out) noexcept override;
    uint32_t GetDigestSize() const noexcept override { return kDigestSize; }
    uint32_t GetBlockSize() const noexcept override { return kBlockSize; }

protected:
    // Compresses count consecutive 64-byte blocks into the four state words.
    using CompressFunction = void (*)(uint32_t* state, const uint8_t* blocks,
                                      uint64_t count) noexcept;

    explicit CMD4MD5Base(CompressFunction compress) noexcept : compress_(compress) { }

private:
    CompressFunction compress_;
    uint32_t state_[4] = {};
    uint8_t buffer_[kBlockSize] = {};
    uint32_t fill_ = 0;
    uint64_t total_ = 0;
    bool pending_ = false;
};

class CMD5 final : public CMD4MD5Base {
public:
    CMD5() noexcept;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
