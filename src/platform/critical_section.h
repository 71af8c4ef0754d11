// A critical section: a lock the owning thread may enter again.
#pragma once

#if defined(_WIN32)
#include "velmora/types.h"
#else
#include <mutex>
#endif

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

#if defined(_WIN32)

// The system's critical section.
class CCriticalSection {
public:
    CCriticalSection() noexcept { InitializeCriticalSection(&section_); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    ~CCriticalSection() { DeleteCriticalSection(&section_); }

    void Enter() noexcept { EnterCriticalSection(&section_); }
    void Leave() noexcept { LeaveCriticalSection(&section_); }
    // For std::lock_guard and std::unique_lock.
    void lock() noexcept { Enter(); }
    void unlock() noexcept { Leave(); }

private:
    CRITICAL_SECTION section_;
};

#else

class CCriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() noexcept { mutex_.unlock(); }
    // For std::lock_guard and std::unique_lock.
    void lock() { Enter(); }
    void unlock() noexcept { Leave(); }

private:
    std::recursive_mutex mutex_;
};

#endif

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
