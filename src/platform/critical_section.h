// A critical section: a lock the owning thread may enter again.
#pragma once

#include <mutex>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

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

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
