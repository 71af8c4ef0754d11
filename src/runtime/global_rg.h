// CGlobalRG: the process-wide random generator.
//
// One instance per process, reached through GlobalRandom(), serves every
// random byte of the component: generated PUKs, OAEP seeds, key generation.
// It wraps a CRC4Generator behind a recursive lock; SetSeed, AddSeed and
// GetBytes each hold the lock for one call.
//
// Seeding, when the library is loaded: the UTC time as a 16-byte SYSTEMTIME
// record goes in with SetSeed, then 32 bytes from the operating system's
// entropy source go in with AddSeed. The clock alone would make the whole
// output of a process predictable from the moment it was loaded.
//
// A child process made by fork mixes 32 fresh bytes of entropy into its copy
// before its first draw, so that parent and child never share a stream.
//
// Until entropy has been mixed in (at load, and again in every forked
// child), GetBytes refuses to draw: it returns false and writes nothing.
// Each call tries the entropy source again, so the generator works as soon
// as the source does. A caller that cannot draw must fail: the PUK helper
// reports "The system's random source is unavailable", RSA reports
// pkNoRandom.
//
// A caller that needs several draws under one hold of the lock takes it
// with Lock()/Unlock() (or std::lock_guard) and calls GetBytes in between
// (the lock is re-entrant). The embedded generator is not handed out: every
// byte goes through GetBytes and its entropy check.
//
// SetSeed restarts the stream from the caller's seed (tests fix the stream
// this way); it does not count as entropy, and a generator still waiting
// for entropy keeps refusing after it.
//
// The destructor, run when the library is unloaded, wipes the generator.
#pragma once

#include "platform/critical_section.h"
#include "quillet/random_generator.h"
#include "quillet/rc4_generator.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CGlobalRG final : public Quillet::IRandomGenerator {
public:
    // Seeds from the clock and the entropy source as described above.
    CGlobalRG() noexcept;
    CGlobalRG(const CGlobalRG&) = delete;
    CGlobalRG& operator=(const CGlobalRG&) = delete;
    ~CGlobalRG() override;

    void SetSeed(const void* seed, uint32_t length) noexcept override;
    void AddSeed(const void* seed, uint32_t length) noexcept override;
    // False, with out untouched, while no entropy has been mixed in.
    [[nodiscard]] bool GetBytes(void* out, uint32_t length) noexcept override;

    // Takes the lock (re-entrant) and, in a freshly forked child or while
    // entropy is still missing, tries to mix in fresh entropy first.
    void Lock() noexcept;
    void Unlock() noexcept;
    void lock() noexcept { Lock(); }
    void unlock() noexcept { Unlock(); }

    // Bytes of operating-system entropy mixed in at load and after a fork.
    static constexpr uint32_t kEntropyBytes = 32;

private:
    // Under the lock: mixes in entropy if the process is a fork child not
    // yet reseeded, or if the entropy at load could not be had.
    void Refresh() noexcept;
    // Mixes kEntropyBytes from the operating system into the generator.
    [[nodiscard]] bool MixEntropy() noexcept;

    Quillet::CRC4Generator generator_;
    Platform::CCriticalSection lock_;
    uint32_t forkGeneration_ = 0;
    bool needsEntropy_ = true;
};

// The process generator, built and seeded when the library is loaded.
CGlobalRG& GlobalRandom() noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora
