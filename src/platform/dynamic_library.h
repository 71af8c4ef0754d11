// Dynamic loading of a shared library by name (the PKCS#11 module).
#pragma once

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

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

    // Loads name as given, with the loader's own search rules, resolving
    // every symbol now and keeping them out of the global scope
    // (RTLD_NOW | RTLD_LOCAL). Releases any library held before. False when
    // it cannot be loaded (or name is null).
    bool Load(const char* name) noexcept;
    // The address of an exported symbol; null when absent or not loaded.
    void* Symbol(const char* name) const noexcept;
    bool IsLoaded() const noexcept { return handle_ != nullptr; }
    // Releases the reference (the loader unloads at the last one).
    void Unload() noexcept;

private:
    void* handle_ = nullptr;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
