// Fork detection, see src/platform/fork_guard.h.
#include "platform/fork_guard.h"

#include <atomic>
#include <pthread.h>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

std::atomic<uint32_t> g_generation{0};

// Runs in the child, in the only thread there is, right after fork.
void OnForkChild() noexcept { g_generation.fetch_add(1, std::memory_order_relaxed); }

} // namespace

uint32_t GetForkGeneration() noexcept
{
    // Installed once; a library unloaded with dlclose has its handlers
    // removed by the C library.
    static const bool installed = pthread_atfork(nullptr, nullptr, OnForkChild) == 0;
    (void)installed;
    return g_generation.load(std::memory_order_relaxed);
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
