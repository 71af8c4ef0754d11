// The module: see module.h.
#include "component/module.h"

#include "component/class_factory.h"
#include "component/pkcs10_checker.h"
#include "component/pkcs10_checker2.h"
#include "component/puk_admin.h"
#include "component/puk_admin_helper.h"
#include "component/resources.h"
#include "platform/error_info.h"
#include "token/pkcs11_library_list.h"
#include "velmora/exports.h"
#include "velmora/guids.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

constexpr std::size_t kMaxTeardowns = 8;
// constinit keeps the table and the count zero before any dynamic initialisation, so AddTeardown
// works even when called from another static constructor.
constinit std::atomic<CVelmoraModule::TeardownCallback> g_teardowns[kMaxTeardowns] = {};
constinit std::atomic<std::size_t> g_teardownCount{0};

} // namespace

// Entry i pairs with factories_[i]; each entry holds the CLSID, ProgID text, script, library ID
// and creator.
const CVelmoraModule::SClassEntry CVelmoraModule::ClassTable[kClassCount] = {
    {&CLSID_Pkcs10Checker, "Velmora.Pkcs10Checker.1", kPkcs10CheckerScript, &LIBID_VelmoraLib,
     &CPkcs10Checker::Create},
    {&CLSID_PukAdmin, "Velmora.PukAdmin.1", kPukAdminScript, &LIBID_VelmoraLib, &CPukAdmin::Create},
    {&CLSID_PukAdminHelper, "Velmora.PukAdminHelper.1", kPukAdminHelperScript, &LIBID_VelmoraLib,
     &CPukAdminHelper::Create},
    {&CLSID_Pkcs10Checker2, "Velmora.Pkcs10Checker2.1", kPkcs10Checker2Script,
     &LIBID_VelmoraModernLib, &CPkcs10Checker2::Create},
};

// The one module of the library: built when the library is loaded, torn
// down when it is unloaded.
CVelmoraModule g_module;

CVelmoraModule::CVelmoraModule() noexcept = default;

// Teardown runs when the library unloads and the module is destroyed.
CVelmoraModule::~CVelmoraModule() { Teardown(); }

CVelmoraModule& CVelmoraModule::Instance() noexcept { return g_module; }

void CVelmoraModule::LockServer() noexcept
{
    serverLocks_.fetch_add(1, std::memory_order_relaxed);
    // Each server lock also counts as one module lock, which UnlockServer undoes.
    Lock();
}

bool CVelmoraModule::UnlockServer() noexcept
{
    // A compare-and-swap loop keeps the count from going below zero: when two unlocks race for the
    // last lock, one succeeds and the other sees zero and returns false.
    LONG held = serverLocks_.load(std::memory_order_relaxed);
    do {
        if (held <= 0)
            return false;
    } while (!serverLocks_.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel));
    Unlock();
    return true;
}

HRESULT CVelmoraModule::GetClassObject(REFCLSID clsid, REFIID iid, void** object) noexcept
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    for (std::size_t i = 0; i < kClassCount; ++i) {
        if (*ClassTable[i].clsid != clsid)
            continue;
        IClassFactory* factory = nullptr;
        {
            std::lock_guard<Platform::CCriticalSection> hold(lock_);
            // Created lazily under lock_; the cache owns the factory's first reference.
            if (factories_[i] == nullptr) {
                try {
                    factories_[i] = std::make_unique<CClassFactory>(ClassTable[i].create).release();
                } catch (...) {
                    return E_OUTOFMEMORY;
                }
            }
            factory = factories_[i];
            // An extra reference, held across QueryInterface outside the lock, keeps a concurrent
            // Teardown from destroying the factory mid-call; the caller's reference comes from
            // QueryInterface.
            factory->AddRef();
        }
        const HRESULT answered = factory->QueryInterface(iid, object);
        factory->Release();
        return answered;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

bool CVelmoraModule::AddTeardown(TeardownCallback callback) noexcept
{
    if (callback == nullptr)
        return false;
    // fetch_add reserves a slot; a ninth registration gets slot 8, undoes its increment and fails.
    const std::size_t slot = g_teardownCount.fetch_add(1, std::memory_order_acq_rel);
    if (slot >= kMaxTeardowns) {
        g_teardownCount.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    // The release store pairs with the acquiring exchange in Teardown, so that exchange sees the
    // callback.
    g_teardowns[slot].store(callback, std::memory_order_release);
    return true;
}

void CVelmoraModule::Teardown() noexcept
{
    // Every PKCS#11 module any object attached: finalised and unloaded.
    UnloadPkcs11Libraries();
    // Callbacks run newest first; the count is capped at eight because a rejected AddTeardown can
    // leave it briefly higher, and exchange clears each slot so that a callback runs at most once.
    for (std::size_t i = std::min(g_teardownCount.load(std::memory_order_acquire), kMaxTeardowns);
         i > 0; --i) {
        const TeardownCallback callback =
            g_teardowns[i - 1].exchange(nullptr, std::memory_order_acq_rel);
        if (callback != nullptr)
            callback();
    }
    // Factories are taken out under lock_ but released after it, so a Release that deletes one
    // never runs while the lock is held.
    IClassFactory* cached[kClassCount] = {};
    {
        std::lock_guard<Platform::CCriticalSection> hold(lock_);
        for (std::size_t i = 0; i < kClassCount; ++i)
            cached[i] = std::exchange(factories_[i], nullptr);
    }
    for (IClassFactory* factory : cached)
        if (factory != nullptr)
            factory->Release();
    Platform::ReleaseThreadErrorRecord();
}

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return CVelmoraModule::Instance().GetClassObject(clsid, iid, object);
}

// S_OK only while LockCount is zero.
HRESULT DllCanUnloadNow() { return CVelmoraModule::Instance().LockCount() == 0 ? S_OK : S_FALSE; }

} // extern "C"

} // namespace Kestrav::Platform::Security::Crypto::Velmora
