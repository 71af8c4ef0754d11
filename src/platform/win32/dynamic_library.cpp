// Dynamic loading with the Windows loader (LoadLibraryExW): see
// dynamic_library.h.
#include "platform/dynamic_library.h"

#include "platform/narrow_text.h"
#include "platform/win32/module_state.h"
#include "velmora/types.h"

#include <cstring>
#include <string>
#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

// "C:\..." or "C:/..." (a drive path), or "\\server\..." (a UNC path).
bool IsFullPath(const char* name) noexcept
{
    const bool drive = ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
        name[1] == ':' && (name[2] == '\\' || name[2] == '/');
    const bool unc = (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/');
    return drive || unc;
}

} // namespace

bool CanUnloadLibraries() noexcept { return !IsModuleDetaching(); }

bool CDynamicLibrary::Load(const char* name, ELibrarySearch search) noexcept
{
    Unload();
    if (name == nullptr)
        return false;
    const bool bare = IsBareModuleName(name);
    if (search == ELibrarySearch::SystemOnly && !bare)
        return false;
    // The name is narrow text of the caller (the thread's code page).
    const std::size_t length = std::strlen(name);
    const std::size_t units = NarrowToWide(name, length, nullptr);
    if (units == 0)
        return false;
    std::wstring wide;
    try {
        wide.resize(units);
    } catch (...) {
        return false;
    }
    NarrowToWide(name, length, wide.data());
    // A bare name is never looked up in the current folder or the
    // application's folder (where a download or a share may put a file of
    // that name): only in the system folder and the folders the host added
    // (AddDllDirectory). A full path loads the file named, its own
    // dependencies found beside it or in the system's folders; a relative
    // path (from a trusted host) resolves as the loader resolves it.
    DWORD flags = 0;
    if (search == ELibrarySearch::SystemOnly)
        flags = LOAD_LIBRARY_SEARCH_SYSTEM32;
    else if (bare)
        flags = LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS;
    else if (IsFullPath(name))
        flags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    // No error box for a missing module or a missing dependency.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, flags);
    SetErrorMode(previous);
    handle_ = module;
    return handle_ != nullptr;
}

void* CDynamicLibrary::Symbol(const char* name) const noexcept
{
    if (handle_ == nullptr || name == nullptr)
        return nullptr;
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    void* out = nullptr;
    static_assert(sizeof out == sizeof address);
    std::memcpy(&out, &address, sizeof out);
    return out;
}

void CDynamicLibrary::Unload() noexcept
{
    void* handle = std::exchange(handle_, nullptr);
    // Under the loader lock (this library detaching) another library is
    // left loaded: freeing it there may deadlock or run its code too late.
    if (handle != nullptr && CanUnloadLibraries())
        FreeLibrary(static_cast<HMODULE>(handle));
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
