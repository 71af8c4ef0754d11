// The interface of every source of random bytes of the library.
//
// Lengths are byte counts. No operation allocates. Only a draw can fail: a
// generator that has no trustworthy state yet (the process generator before
// operating-system entropy has reached it) refuses to produce bytes.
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
    // Fills length bytes at out with random bytes and returns true; what out
    // held before does not matter. A length of 0 writes nothing (out may then
    // be null). False when the generator cannot supply random bytes: out is
    // left as it was, and the caller must fail rather than go on.
    [[nodiscard]] virtual bool GetBytes(void* out, uint32_t length) noexcept = 0;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
