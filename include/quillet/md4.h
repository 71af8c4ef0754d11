// MD4 (RFC 1320). The digest is the four state words A to D, little-endian.
//
// The buffering, the padding and the output are those MD4 and MD5 share
// (md4_md5_engine.h); this class adds the MD4 compression function.
// Messages of any length are hashed correctly: the length that enters the
// padding is counted in 64 bits.
#pragma once

#include "quillet/hash_algorithm.h"
#include "quillet/md4_md5_engine.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CMD4 final : public IBlockBasedHash {
public:
    static constexpr uint32_t kDigestSize = Detail::CMD4MD5Engine::kDigestSize;
    static constexpr uint32_t kBlockSize = Detail::CMD4MD5Engine::kBlockSize;

    CMD4() noexcept = default;
    CMD4(const CMD4&) = delete;
    CMD4& operator=(const CMD4&) = delete;
    ~CMD4() override = default; // the engine wipes itself

    void Init() noexcept override;
    void Update(const void* data, uint32_t length) noexcept override;
    void Final(void* out) noexcept override;
    uint32_t GetDigestSize() const noexcept override { return kDigestSize; }
    uint32_t GetBlockSize() const noexcept override { return kBlockSize; }

private:
    Detail::CMD4MD5Engine engine_;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
