// The process registry of loaded PKCS#11 modules.
//
// One registry per process, created empty on first use. Each distinct file
// name is loaded and initialised once, however many objects attach it; the
// entries live until the registry is unloaded (when the component library is
// unloaded from the process) and objects hold them without owning them.
// Setting another library on an object, or destroying the object, never
// unloads or finalises a module.
//
// Besides the component's teardown, the registry unloads itself when the
// process exits or this library is unloaded: a handler registered after each
// load runs before the module's own static objects are destroyed.
//
// The registry has a lock of its own, so that two threads attaching at the
// same moment neither load one name twice nor lose an entry. Attach does not
// take any module's lock; C_Initialize runs under the registry lock only.
#pragma once

#include "platform/critical_section.h"
#include "platform/dynamic_library.h"
#include "token/pkcs11_library.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CPkcs11LibraryList {
public:
    // The registry of the process.
    static CPkcs11LibraryList& Instance();

    // The entry for fileName (narrow zero-terminated text) loaded where
    // search allows (platform/dynamic_library.h): an entry whose name has
    // the same length and bytes, attached with the same search, is returned
    // at once (no second load, no second C_Initialize); otherwise the module
    // is loaded and initialised (CPkcs11Library::Load) and becomes the
    // newest entry. Null when the module cannot be used; no entry then
    // remains, and a later Attach of the name tries the whole load again.
    // Throws std::bad_alloc.
    CPkcs11Library* Attach(const char* fileName,
                           Platform::ELibrarySearch search = Platform::ELibrarySearch::AsGiven);

    // Finalises and unloads every entry, newest first, and leaves the
    // registry empty. Entries handed out before are invalid afterwards.
    // While no library may be unloaded (Platform::CanUnloadLibraries) the
    // entries are dropped and their modules left loaded and initialised.
    void Unload() noexcept;

    // A number that changes with every Unload: an entry handed out while it
    // had another value is gone. Objects that outlive the unloading (a host
    // releasing them after the process began to exit) use it to leave their
    // module alone.
    uint64_t Generation() const noexcept { return generation_.load(std::memory_order_acquire); }

    CPkcs11LibraryList(const CPkcs11LibraryList&) = delete;
    CPkcs11LibraryList& operator=(const CPkcs11LibraryList&) = delete;

private:
    CPkcs11LibraryList() = default;
    static void UnloadAtExit() noexcept;
    ~CPkcs11LibraryList() = default;

    Platform::CCriticalSection lock_;
    std::unique_ptr<CPkcs11Library> newest_;
    std::atomic<uint64_t> generation_{0};
};

// Unloads the process registry (CPkcs11LibraryList::Unload); the finaliser
// the component runs when its library is unloaded.
void UnloadPkcs11Libraries() noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora
