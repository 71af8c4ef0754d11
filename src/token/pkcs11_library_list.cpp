// The process registry of loaded PKCS#11 modules; see pkcs11_library_list.h.
#include "token/pkcs11_library_list.h"

#include <cstdlib>
#include <mutex>

namespace Kestrav::Platform::Security::Crypto::Velmora {

CPkcs11LibraryList& CPkcs11LibraryList::Instance()
{
    // Never destroyed by the runtime: the component unloads it (Unload) when
    // its library leaves the process, while the modules are still there.
    union URegistry {
        CPkcs11LibraryList list;
        URegistry() : list() { }
        ~URegistry() { }
    };
    static URegistry registry;
    return registry.list;
}

CPkcs11Library* CPkcs11LibraryList::Attach(const char* fileName, Platform::ELibrarySearch search)
{
    std::lock_guard<Platform::CCriticalSection> guard(lock_);
    for (CPkcs11Library* entry = newest_.get(); entry != nullptr; entry = entry->next_.get())
        if (entry->IsAttachedAs(fileName, search))
            return entry;

    std::unique_ptr<CPkcs11Library> entry = CPkcs11Library::Load(fileName, search);
    if (entry == nullptr)
        return nullptr;
    entry->next_ = std::move(newest_);
    newest_ = std::move(entry);
    // Destructors of the process run in the reverse order of their
    // registration, those of a module's static objects among them. A
    // handler registered now, after the module was loaded, runs before the
    // module's objects go: whether the process exits or this library is
    // unloaded first, the module is finalised while it is still whole.
    std::atexit(UnloadAtExit);
    return newest_.get();
}

void CPkcs11LibraryList::UnloadAtExit() noexcept { Instance().Unload(); }

void CPkcs11LibraryList::Unload() noexcept
{
    std::lock_guard<Platform::CCriticalSection> guard(lock_);
    if (newest_ != nullptr)
        generation_.fetch_add(1, std::memory_order_acq_rel);
    if (!Platform::CanUnloadLibraries()) {
        // Under the system loader's lock (the process ending, or this library
        // unloaded by the loader): finalising or unloading a module there may
        // deadlock, so every module is left loaded and initialised as it is.
        while (newest_ != nullptr) {
            CPkcs11Library* entry = newest_.release();
            newest_ = std::move(entry->next_);
        }
        return;
    }
    while (newest_ != nullptr) {
        std::unique_ptr<CPkcs11Library> entry = std::move(newest_);
        newest_ = std::move(entry->next_);
        entry.reset(); // finalises under the entry's lock, then unloads
    }
}

void UnloadPkcs11Libraries() noexcept { CPkcs11LibraryList::Instance().Unload(); }

} // namespace Kestrav::Platform::Security::Crypto::Velmora
