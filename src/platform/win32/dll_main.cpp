// The library's entry point for the Windows loader.
//
// DllMain runs under the loader lock: it only records the module handle and
// the start of the detach. Everything else (finalising and unloading PKCS#11
// modules, releasing factories) is left to code that runs outside the lock;
// at detach the static objects' destructors see IsModuleDetaching() and
// leave other libraries loaded as they are (CanUnloadLibraries()).
#include "platform/win32/module_state.h"

#include <atomic>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

std::atomic<HMODULE> g_module{nullptr};
std::atomic<bool> g_detaching{false};

} // namespace

HMODULE ThisModule() noexcept { return g_module.load(std::memory_order_acquire); }

bool IsModuleDetaching() noexcept { return g_detaching.load(std::memory_order_acquire); }

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    namespace P = Kestrav::Platform::Security::Crypto::Velmora::Platform;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        P::g_module.store(instance, std::memory_order_release);
        // No thread notifications: nothing here keeps per-thread state.
        DisableThreadLibraryCalls(instance);
        break;
    case DLL_PROCESS_DETACH: P::g_detaching.store(true, std::memory_order_release); break;
    default: break;
    }
    return TRUE;
}
