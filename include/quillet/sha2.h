// SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4).
//
// CSHA256Base runs the 64 rounds of SHA-256 over 64-byte blocks of 32-bit
// words; CSHA224 and CSHA256 differ only in the initial state and in how
// many state words the digest takes (7 or 8). CSHA512Base runs the 80
// rounds of SHA-512 over 128-byte blocks of 64-bit words; CSHA384 and
// CSHA512 differ in the same way (6 or 8 words). The digest is the leading
// state words, big-endian.
//
// The message length is counted in bytes in 64 bits: SHA-224 and SHA-256
// are correct for every length they are defined for (below 2^64 bits), and
// SHA-384 and SHA-512 for every message below 2^64 bytes (their padding
// carries the bit count in 128 bits).
#pragma once

#include "quillet/hash_algorithm.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CSHA256Base : public IBlockBasedHash {
public:
    static constexpr uint32_t kBlockSize = 64;

    CSHA256Base(const CSHA256Base&) = delete;
    CSHA256Base& operator=(const CSHA256Base&) = delete;
    ~CSHA256Base() override;

    void Init() noexcept override;
    void Update(const void* data, uint32_t length) noexcept override;
    void Final(void* out) noexcept override;
    uint32_t GetDigestSize() const noexcept override { return digestWords_ * 4; }
    uint32_t GetBlockSize() const noexcept override { return kBlockSize; }

protected:
    // initial: the eight words Init loads (static storage); digestWords:
    // how many state words Final writes.
    CSHA256Base(const uint32_t* initial, uint32_t digestWords) noexcept
        : initial_(initial), digestWords_(digestWords)
    {
    }

private:
    const uint32_t* initial_;
    uint32_t digestWords_;
    uint32_t state_[8] = {};
    uint8_t buffer_[kBlockSize] = {};
    uint32_t fill_ = 0;
    uint64_t total_ = 0;
    bool pending_ = false;
};

class CSHA224 final : public CSHA256Base {
public:
    static constexpr uint32_t kDigestSize = 28;
    CSHA224() noexcept;
};

class CSHA256 final : public CSHA256Base {
public:
    static constexpr uint32_t kDigestSize = 32;
    CSHA256() noexcept;
};

class CSHA512Base : public IBlockBasedHash {
public:
    static constexpr uint32_t kBlockSize = 128;

    CSHA512Base(const CSHA512Base&) = delete;
    CSHA512Base& operator=(const CSHA512Base&) = delete;
    ~CSHA512Base() override;

    void Init() noexcept override;
    void Update(const void* data, uint32_t length) noexcept override;
    void Final(void* out) noexcept override;
    uint32_t GetDigestSize() const noexcept override { return digestWords_ * 8; }
    uint32_t GetBlockSize() const noexcept override { return kBlockSize; }

protected:
    CSHA512Base(const uint64_t* initial, uint32_t digestWords) noexcept
        : initial_(initial), digestWords_(digestWords)
    {
    }

private:
    const uint64_t* initial_;
    uint32_t digestWords_;
    uint64_t state_[8] = {};
    uint8_t buffer_[kBlockSize] = {};
    uint32_t fill_ = 0;
    uint64_t total_ = 0;
    bool pending_ = false;
};

class CSHA384 final : public CSHA512Base {
public:
    static constexpr uint32_t kDigestSize = 48;
    CSHA384() noexcept;
};

class CSHA512 final : public CSHA512Base {
public:
    static constexpr uint32_t kDigestSize = 64;
    CSHA512() noexcept;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
