// CRC4Generator: a random generator whose output is the RC4 keystream.
//
// The key schedule over a seed of L bytes runs max(L, 256) steps: in step r,
// x = r mod 256, j' = j' + S[x] + seed[r mod L] (mod 256), swap S[x], S[j'];
// j' is local to the schedule. For a seed of at most 256 bytes applied to
// the identity permutation this is the RC4 key schedule, so a fresh
// generator given a key with SetSeed yields exactly that key's RC4
// keystream, from its first byte (nothing is discarded). Longer seeds keep
// cycling x until every seed byte has been used once.
//
// The generator is not locked: one thread at a time. The process-wide
// generator wraps one behind a lock.
#pragma once

#include "quillet/random_generator.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CRC4Generator final : public IRandomGenerator {
public:
    // S is the identity, i = j = 0, fresh.
    CRC4Generator() noexcept;
    CRC4Generator(const CRC4Generator&) = delete;
    CRC4Generator& operator=(const CRC4Generator&) = delete;
    // Overwrites S with zeros and i, j with 0.
    ~CRC4Generator() override;

    // Resets S to the identity and i = j = 0 unless the generator is still
    // fresh, then runs the key schedule with the seed.
    void SetSeed(const void* seed, uint32_t length) noexcept override;
    // Runs the key schedule with the seed over the current S; i and j keep
    // their values, so the keystream continues from the mixed state.
    void AddSeed(const void* seed, uint32_t length) noexcept override;
    // Writes the next length keystream bytes to out and returns true (it
    // never fails). Consecutive calls continue one keystream.
    bool GetBytes(void* out, uint32_t length) noexcept override;

private:
    void Schedule(const uint8_t* seed, uint32_t length) noexcept;

    uint8_t s_[256];
    uint32_t i_ = 0;
    uint32_t j_ = 0;
    bool fresh_ = true;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
