// Dynamic loading of a shared library by name (the PKCS#11 module), and the
// rule for names that come from an untrusted caller.
#pragma once

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// Where a library's name may be found when it is loaded.
enum class ELibrarySearch {
    // The name as given: a path is opened as it is, a bare name is found by
    // the loader's search rules. (On Windows a bare name is never taken from
    // the current folder or the application folder: only the system folder
    // and the folders the host added, LOAD_LIBRARY_SEARCH_SYSTEM32 |
    // LOAD_LIBRARY_SEARCH_USER_DIRS.)
    AsGiven,
    // Only a bare module file name (IsBareModuleName), found on the
    // loader's default search path and never relative to a folder; any
    // other name is refused before a file is touched. (On Windows: the
    // system folder only, LOAD_LIBRARY_SEARCH_SYSTEM32.)
    SystemOnly,
};

// Whether name is a bare module file name, as ELibrarySearch::SystemOnly
// accepts it: not null, not empty, not ".", no path separator of either
// kind ('/' or '\\', so no UNC prefix either), no colon (no drive letter,
// no alternate stream), and no ".." anywhere.
[[nodiscard]] bool IsBareModuleName(const char* name) noexcept;

// Whether libraries may be finalised and unloaded now: false while the
// system loader is unloading this library or ending the process under its
// own lock (on Windows, DllMain's detach), when a library must be left
// loaded as it is. Always true on POSIX systems.
[[nodiscard]] bool CanUnloadLibraries() noexcept;

// One reference to a loaded library; released when the object goes (or by
// Unload). Movable, not copyable.
class CDynamicLibrary {
public:
    CDynamicLibrary() noexcept = default;
    CDynamicLibrary(CDynamicLibrary&& other) noexcept;
    CDynamicLibrary& operator=(CDynamicLibrary&& other) noexcept;
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;
    ~CDynamicLibrary();

    // Loads name where search allows, resolving every symbol now and keeping
    // them out of the global scope (RTLD_NOW | RTLD_LOCAL). Releases any
    // library held before. False when it cannot be loaded, when name is
    // null, or when search is SystemOnly and name is not a bare module file
    // name (then nothing is looked up at all).
    [[nodiscard]] bool Load(const char* name,
                            ELibrarySearch search = ELibrarySearch::AsGiven) noexcept;
    // The address of an exported symbol; null when absent or not loaded.
    void* Symbol(const char* name) const noexcept;
    [[nodiscard]] bool IsLoaded() const noexcept { return handle_ != nullptr; }
    // Releases the reference (the loader unloads at the last one). While
    // CanUnloadLibraries() is false the library stays loaded and only the
    // handle is dropped.
    void Unload() noexcept;

private:
    void* handle_ = nullptr;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
