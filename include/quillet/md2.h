// MD2 (RFC 1319). The digest is the first 16 bytes of the state X.
#pragma once

#include "quillet/hash_algorithm.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CMD2 final : public IBlockBasedHash {
public:
    static constexpr uint32_t kDigestSize = 16;
    static constexpr uint32_t kBlockSize = 16;

    CMD2() noexcept = default;
    CMD2(const CMD2&) = delete;
    CMD2& operator=(const CMD2&) = delete;
    ~CMD2() override;

    void Init() noexcept override;
    void Update(const void* data, uint32_t length) noexcept override;
    void Final(void* out) noexcept override;
    uint32_t GetDigestSize() const noexcept override { return kDigestSize; }
    uint32_t GetBlockSize() const noexcept override { return kBlockSize; }

private:
    // Mixes one 16-byte block into the state and the checksum.
    void ProcessBlock(const uint8_t* block) noexcept;

    uint8_t state_[16] = {};
    uint8_t checksum_[16] = {};
    uint32_t fill_ = 0;
    uint8_t buffer_[kBlockSize] = {};
    bool pending_ = false;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
