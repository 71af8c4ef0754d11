// The interface of every source of random bytes of the library.
//
// Lengths are byte counts. No operation fails or allocates.
#pragma once

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class IRandomGenerator {
public:
    virtual ~IRandomGenerator() = default;
    // Starts the generator afresh from this seed. An empty seed is ignored.
    virtual void SetSeed(const void* seed, uint32_t length) noexcept = 0;
    // Mixes more seed into the current state. An empty seed is ignored.
    virtual void AddSeed(const void* seed, uint32_t length) noexcept = 0;
    // Fills length bytes at out with random bytes; what out held before does
    // not matter. A length of 0 writes nothing (out may then be null).
    virtual void GetBytes(void* out, uint32_t length) noexcept = 0;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
