// One loaded PKCS#11 module, and the scoped holder of its lock.
//
// A CPkcs11Library is an entry of the process registry (CPkcs11LibraryList,
// pkcs11_library_list.h), which owns it; objects refer to it without owning
// it. It holds the file name exactly as it was attached, the loaded library,
// the module's function list and a re-entrant lock that serialises every
// sequence of calls the system makes into the module.
//
// Every call into a module goes through a CPkcs11LibraryLock: constructing
// one enters the entry's lock, destroying it leaves the lock, and in between
// it hands out the function list. The lock is re-entrant, so a thread that
// holds it may take a second holder (OpenSession closes an earlier session
// through the same path as CloseSession).
#pragma once

#include "platform/critical_section.h"
#include "quillet/buffer.h"
#include "token/pkcs11.h"

#include <cstdint>
#include <memory>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace Platform {
class CDynamicLibrary;
enum class ELibrarySearch;
} // namespace Platform

class CPkcs11Library {
public:
    // Loads the named library where search allows (platform/
    // dynamic_library.h: the loader's own rules, or a bare name from the
    // system's search path only), takes its function list from the export
    // "C_GetFunctionList" and initialises the module with C_Initialize(null),
    // accepting CKR_OK and CKR_CRYPTOKI_ALREADY_INITIALIZED. Null when the
    // file does not load, lacks the export, the export fails, or
    // C_Initialize refuses; the library is unloaded again in each of these
    // cases. fileName is narrow zero-terminated text. Throws only
    // std::bad_alloc (after unloading).
    static std::unique_ptr<CPkcs11Library> Load(const char* fileName,
                                                Platform::ELibrarySearch search);

    // Finalises the module: enters the lock, calls C_Finalize(null) (its
    // result ignored), leaves the lock; then unloads the library.
    ~CPkcs11Library();

    CPkcs11Library(const CPkcs11Library&) = delete;
    CPkcs11Library& operator=(const CPkcs11Library&) = delete;

    // True when name has the same length and the same bytes as the attached
    // file name (exact and case-sensitive) and was attached with the same
    // search: a module found by a trusted caller's rules is not handed to an
    // untrusted caller that asked for the system's module of that name.
    [[nodiscard]] bool IsAttachedAs(const char* name,
                                    Platform::ELibrarySearch search) const noexcept;

private:
    friend class CPkcs11LibraryLock;
    friend class CPkcs11LibraryList;

    // Only Load makes entries.
    struct SKey {
        explicit SKey() = default;
    };

public:
    CPkcs11Library(SKey, Quillet::CBuffer fileName, Platform::ELibrarySearch search,
                   CK_FUNCTION_LIST* functions);

private:
    Quillet::CBuffer fileName_; // bytes of the name, no terminator
    Platform::ELibrarySearch search_;
    std::unique_ptr<Platform::CDynamicLibrary> library_;
    CK_FUNCTION_LIST* functions_;
    Platform::CCriticalSection lock_;
    std::unique_ptr<CPkcs11Library> next_; // the next older entry of the registry
};

// Holds the lock of one module for its lifetime.
class CPkcs11LibraryLock {
public:
    explicit CPkcs11LibraryLock(CPkcs11Library& library);
    ~CPkcs11LibraryLock();

    CPkcs11LibraryLock(const CPkcs11LibraryLock&) = delete;
    CPkcs11LibraryLock& operator=(const CPkcs11LibraryLock&) = delete;

    // The module's function list; every call into the module goes through it.
    CK_FUNCTION_LIST* operator->() const noexcept { return library_.functions_; }
    CK_FUNCTION_LIST& Functions() const noexcept { return *library_.functions_; }

private:
    CPkcs11Library& library_;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
