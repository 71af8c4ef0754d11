// MD5 (RFC 1321). The digest is the four state words A to D, little-endian.
//
// Messages of any length are hashed correctly: the length that enters the
// padding is counted in 64 bits.
#pragma once

#include "quillet/hash_algorithm.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CMD5 final : public IBlockBasedHash {
public:
    static constexpr uint32_t kDigestSize = 16;
    static constexpr uint32_t kBlockSize = 64;

    CMD5() noexcept = default;
    CMD5(const CMD5&) = delete;
    CMD5& operator=(const CMD5&) = delete;
    ~CMD5() override;

    void Init() noexcept override;
    void Update(const void* data, uint32_t length) noexcept override;
    void Final(void* out) noexcept override;
    uint32_t GetDigestSize() const noexcept override { return kDigestSize; }
    uint32_t GetBlockSize() const noexcept override { return kBlockSize; }

private:
    uint32_t state_[4] = {};
    uint8_t buffer_[kBlockSize] = {};
    uint32_t fill_ = 0;
    uint64_t total_ = 0;
    bool pending_ = false;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
