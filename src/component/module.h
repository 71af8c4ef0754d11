// CVelmoraModule: the library as a whole. It keeps the lock count (live
// objects plus server locks), the class table with each class's factory
// (made on first request, kept until the library is unloaded), and the
// teardown that runs when the library is unloaded.
//
// Teardown, in this order: the PKCS#11 module registry finalises and unloads
// every module (UnloadPkcs11Libraries); the callbacks registered with
// AddTeardown, last registered first; the cached class factories; the
// calling thread's error record. The process random generator (global_rg.h) is built when the
// library is loaded and wiped by its own destructor when it is unloaded.
// Objects a teardown callback touches must still be alive when the module
// object is destroyed: keep them constant-initialised or reached through
// function-local statics created before the callback is registered.
#pragma once

#include "platform/critical_section.h"
#include "velmora/interfaces.h"

#include <atomic>
#include <cstddef>

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CVelmoraModule {
public:
    using TeardownCallback = void (*)() noexcept;

    CVelmoraModule() noexcept;
    CVelmoraModule(const CVelmoraModule&) = delete;
    CVelmoraModule& operator=(const CVelmoraModule&) = delete;
    ~CVelmoraModule();

    static CVelmoraModule& Instance() noexcept;

    // The lock count (interlocked).
    void Lock() noexcept { locks_.fetch_add(1, std::memory_order_relaxed); }
    void Unlock() noexcept { locks_.fetch_sub(1, std::memory_order_acq_rel); }
    LONG LockCount() const noexcept { return locks_.load(std::memory_order_acquire); }

    // IClassFactory::LockServer. Unlocking without a lock held is refused
    // (false), so the count cannot drop below the live objects.
    void LockServer() noexcept;
    [[nodiscard]] bool UnlockServer() noexcept;

    // DllGetClassObject: the cached factory of clsid asked for iid.
    [[nodiscard]] HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) noexcept;

    // Registers a callback to run when the library is unloaded. Safe at any
    // time, also during static initialisation; false when the list (8
    // entries) is full.
    [[nodiscard]] static bool AddTeardown(TeardownCallback callback) noexcept;
    // Runs the teardown now (the destructor calls it; a test may too). Each
    // callback runs once.
    void Teardown() noexcept;

    // The class table, in its fixed order: Pkcs10Checker, PukAdmin,
    // PukAdminHelper (VelmoraLib), then Pkcs10Checker2 (VelmoraModernLib).
    struct SClassEntry {
        const CLSID* clsid;
        const char* progId; // "Velmora.<Name>.1"
        int scriptResource; // the class's registration script
        const GUID* libid;  // the type library that describes the class
        HRESULT (*create)(IUnknown* outer, REFIID iid, void** object) noexcept;
    };
    static constexpr std::size_t kClassCount = 4;
    static const SClassEntry ClassTable[kClassCount];

private:
    std::atomic<LONG> locks_{0};
    std::atomic<LONG> serverLocks_{0};
    Platform::CCriticalSection lock_;
    IClassFactory* factories_[kClassCount] = {};
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
