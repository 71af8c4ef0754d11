// SHA-1 (FIPS 180-1), built on the SHA-family engine CSHABase.
//
// CSHABase holds the chaining state, the block buffer and the padding; it
// runs the 80 rounds of SHA-1 over each 64-byte block after the derived
// class has expanded the block into the 80-word message schedule. CSHA1
// supplies that expansion; for CSHA1 itself the engine computes the same
// schedule inside the rounds (a 16-word ring, one word per round), so that
// the processor overlaps it with the rounds. The digest is the five state
// words, big-endian.
//
// Messages of any length are hashed correctly: the length that enters the
// padding is counted in 64 bits.
#pragma once

#include "quillet/hash_algorithm.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CSHABase : public IBlockBasedHash {
public:
    static constexpr uint32_t kDigestSize = 20;
    static constexpr uint32_t kBlockSize = 64;
    static constexpr uint32_t kScheduleWords = 80;

    CSHABase() noexcept = default;
    CSHABase(const CSHABase&) = delete;
    CSHABase& operator=(const CSHABase&) = delete;
    ~CSHABase() override;

    void Init() noexcept override;
    void Update(const void* data, uint32_t length) noexcept override;
    void Final(void* out) noexcept override;
    uint32_t GetDigestSize() const noexcept override { return kDigestSize; }
    uint32_t GetBlockSize() const noexcept override { return kBlockSize; }

protected:
    // Fills w[0..79], the message schedule of one 64-byte block.
    virtual void ExpandBlock(const uint8_t* block, uint32_t* w) const noexcept = 0;

private:
    // Compresses count consecutive blocks at blocks into the state, then
    // wipes its schedule scratch.
    void ProcessBlocks(const uint8_t* blocks, uint64_t count) noexcept;

    uint32_t state_[5] = {};
    uint8_t buffer_[kBlockSize] = {};
    uint32_t fill_ = 0;
    uint64_t total_ = 0;
    bool pending_ = false;
};

class CSHA1 final : public CSHABase {
protected:
    // Words 0 to 15 are the block read big-endian; word t (16..79) is
    // w[t-3] ^ w[t-8] ^ w[t-14] ^ w[t-16] rotated left by one.
    void ExpandBlock(const uint8_t* block, uint32_t* w) const noexcept override;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
