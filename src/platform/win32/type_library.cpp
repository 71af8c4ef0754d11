// The module's type library on Windows: see type_library.h.
#include "platform/type_library.h"

#include <oleauto.h>
#include <windows.h>

#include <atomic>
#include <string>

// Declared by the platform's SDK from Windows Vista on; MinGW's headers lack
// them, its import library has them.
extern "C" {
HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* path, OLECHAR* helpDirectory);
HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                        SYSKIND kind);
}

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

// Any object of this file: its address names the module that holds the code
// (velmora.dll, or a program that links the library statically).
const char kAnchor = 0;

// The module's full path; empty when it cannot be found. Throws
// std::bad_alloc.
std::wstring ModuleFilePath()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&kAnchor), &module))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) // the longest path the platform has
            return {};
        path.resize(path.size() * 2);
    }
}

// The module's type libraries: resource 1 TYPELIB (VelmoraLib) and 2
// (VelmoraModernLib).
constexpr int kLibraryCount = 2;

// The path that names a module's type library: the module's own for the
// first, "<module>\\<n>" for resource n.
std::wstring LibraryPath(const std::wstring& module, int index)
{
    if (module.empty() || index == 0)
        return module;
    return module + L"\\" + std::to_wstring(index + 1);
}

// Each type library loaded from the module without registering it, made on
// first use. It is kept for the life of the process: releasing it while the
// library unloads would run the platform's code under the loader lock.
std::atomic<ITypeLib*> g_libraries[kLibraryCount] = {};

ITypeLib* LoadedLibrary(int index) noexcept
{
    ITypeLib* library = g_libraries[index].load(std::memory_order_acquire);
    if (library != nullptr)
        return library;
    try {
        const std::wstring path = LibraryPath(ModuleFilePath(), index);
        if (path.empty() || FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library)))
            return nullptr;
    } catch (...) {
        return nullptr;
    }
    ITypeLib* first = nullptr;
    if (!g_libraries[index].compare_exchange_strong(first, library, std::memory_order_acq_rel)) {
        library->Release(); // another thread loaded it first
        return first;
    }
    return library;
}

// Access refused to the machine-wide classes.
bool IsAccessFailure(HRESULT result) noexcept
{
    return result == TYPE_E_REGISTRYACCESS || result == E_ACCESSDENIED;
}

HRESULT RegisterLibrary(const std::wstring& module, int index)
{
    std::wstring path = LibraryPath(module, index);
    ITypeLib* registered = nullptr;
    const HRESULT result = LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &registered);
    if (SUCCEEDED(result)) {
        registered->Release();
        return S_OK;
    }
    if (!IsAccessFailure(result))
        return result;
    // Only the user's classes can be written: register for this user.
    ITypeLib* library = LoadedLibrary(index);
    if (library == nullptr)
        return result;
    return RegisterTypeLibForUser(library, path.data(), nullptr);
}

HRESULT UnregisterLibrary(int index) noexcept
{
    ITypeLib* library = LoadedLibrary(index);
    if (library == nullptr)
        return TYPE_E_CANTLOADLIBRARY;
    TLIBATTR* attributes = nullptr;
    HRESULT result = library->GetLibAttr(&attributes);
    if (FAILED(result))
        return result;
    const TLIBATTR identity = *attributes;
    library->ReleaseTLibAttr(attributes);
    result = UnRegisterTypeLib(identity.guid, identity.wMajorVerNum, identity.wMinorVerNum,
                               identity.lcid, identity.syskind);
    if (SUCCEEDED(result))
        return S_OK;
    if (SUCCEEDED(UnRegisterTypeLibForUser(identity.guid, identity.wMajorVerNum,
                                           identity.wMinorVerNum, identity.lcid, identity.syskind)))
        return S_OK;
    // Nothing to remove is no failure; a registration that stays is.
    BSTR registeredPath = nullptr;
    if (FAILED(QueryPathOfRegTypeLib(identity.guid, identity.wMajorVerNum, identity.wMinorVerNum,
                                     identity.lcid, &registeredPath)))
        return S_OK;
    SysFreeString(registeredPath);
    return result;
}

} // namespace

ITypeInfo* ModuleTypeInfo(REFIID iid) noexcept
{
    for (int index = 0; index < kLibraryCount; ++index) {
        ITypeLib* library = LoadedLibrary(index);
        ITypeInfo* info = nullptr;
        if (library != nullptr && SUCCEEDED(library->GetTypeInfoOfGuid(iid, &info)))
            return info;
    }
    return nullptr;
}

HRESULT RegisterModuleTypeLibrary() noexcept
{
    try {
        const std::wstring module = ModuleFilePath();
        if (module.empty())
            return E_FAIL;
        // VelmoraModernLib declares IPkcs10Checker again; registering
        // VelmoraLib last leaves that interface's entry pointing at VelmoraLib.
        for (int index = kLibraryCount - 1; index >= 0; --index) {
            const HRESULT result = RegisterLibrary(module, index);
            if (FAILED(result))
                return result;
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnregisterModuleTypeLibrary() noexcept
{
    for (int index = 0; index < kLibraryCount; ++index) {
        const HRESULT result = UnregisterLibrary(index);
        if (FAILED(result))
            return result;
    }
    return S_OK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
