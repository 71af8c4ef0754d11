// CGlobalRG, see global_rg.h.
#include "runtime/global_rg.h"

#include "platform/entropy.h"
#include "platform/fork_guard.h"
#include "platform/secure_zero.h"
#include "platform/system_time.h"

#include <mutex>

namespace Kestrav::Platform::Security::Crypto::Velmora {

CGlobalRG::CGlobalRG() noexcept
{
    // Nothing else can reach the generator yet: no lock.
    forkGeneration_ = Platform::GetForkGeneration();
    Platform::SYSTEMTIME now{};
    Platform::GetSystemTime(&now);
    generator_.SetSeed(&now, sizeof now);
    needsEntropy_ = !MixEntropy();
}

CGlobalRG::~CGlobalRG() = default;

bool CGlobalRG::MixEntropy() noexcept
{
    uint8_t entropy[kEntropyBytes];
    const bool ok = Platform::GetEntropy(entropy, sizeof entropy);
    if (ok)
        generator_.AddSeed(entropy, sizeof entropy);
    Platform::SecureZero(entropy, sizeof entropy);
    return ok;
}

void CGlobalRG::Refresh() noexcept
{
    const uint32_t generation = Platform::GetForkGeneration();
    if (generation != forkGeneration_) {
        // A forked child: its copy of the state is the parent's.
        forkGeneration_ = generation;
        needsEntropy_ = true;
    }
    if (needsEntropy_)
        needsEntropy_ = !MixEntropy();
}

void CGlobalRG::Lock() noexcept
{
    lock_.Enter();
    Refresh();
}

void CGlobalRG::Unlock() noexcept { lock_.Leave(); }

void CGlobalRG::SetSeed(const void* seed, uint32_t length) noexcept
{
    std::lock_guard hold(*this);
    generator_.SetSeed(seed, length);
}

void CGlobalRG::AddSeed(const void* seed, uint32_t length) noexcept
{
    std::lock_guard hold(*this);
    generator_.AddSeed(seed, length);
}

bool CGlobalRG::GetBytes(void* out, uint32_t length) noexcept
{
    std::lock_guard hold(*this);
    // Without entropy the stream would follow from the clock at load (or be
    // the parent's, in a fork child): no bytes rather than guessable ones.
    if (needsEntropy_)
        return false;
    return generator_.GetBytes(out, length);
}

CGlobalRG& GlobalRandom() noexcept
{
    static CGlobalRG instance;
    return instance;
}

namespace {
// Builds and seeds the process generator while the library loads.
[[maybe_unused]] const bool g_seededAtLoad = (GlobalRandom(), true);
} // namespace

} // namespace Kestrav::Platform::Security::Crypto::Velmora
