// Message digests: the interface every digest of the library implements.
//
// A digest object is used as: Init, any number of Update, Final. Final pads
// the message and writes the digest; called again without a new Init it
// writes the same digest again. Init may be called at any time to start
// over. A constructed object has a zero state and nothing pending: Init must
// come before the first Update.
//
// Digest objects compute in place with fixed buffers: no operation allocates
// or fails. The destructor overwrites the state, the buffered input and the
// counters with zeros. An object belongs to one thread at a time.
#pragma once

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

// The longest digest of the library (SHA-512), for callers that size an
// output buffer for any IHashAlgorithm.
inline constexpr uint32_t kMaxDigestSize = 64;

class IHashAlgorithm {
public:
    // Wipes the object.
    virtual ~IHashAlgorithm() = default;
    // Loads the initial state of the algorithm and zeroes the counters.
    virtual void Init() noexcept = 0;
    // Absorbs length bytes at data; a length of 0 does nothing (data may
    // then be null).
    virtual void Update(const void* data, uint32_t length) noexcept = 0;
    // Writes GetDigestSize() bytes to out. The first call after Init pads
    // and finishes the message; later calls write the same digest again.
    virtual void Final(void* out) noexcept = 0;
    // Bytes written by Final.
    virtual uint32_t GetDigestSize() const noexcept = 0;
};

// A digest computed over fixed-size blocks of input.
class IBlockBasedHash : public IHashAlgorithm {
public:
    // Bytes per block of the compression function.
    virtual uint32_t GetBlockSize() const noexcept = 0;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
