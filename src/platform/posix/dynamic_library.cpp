// Dynamic loading with the system loader (dlopen): see dynamic_library.h.
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

bool CanUnloadLibraries() noexcept { return true; }

bool CDynamicLibrary::Load(const char* name, ELibrarySearch search) noexcept
{
    Unload();
    if (name == nullptr)
        return false;
    // A name without '/' is never opened relative to the current folder:
    // the loader looks for it only on its search path (LD_LIBRARY_PATH, the
    // calling object's run path, the loader's cache, the system folders).
    if (search == ELibrarySearch::SystemOnly && !IsBareModuleName(name))
        return false;
    handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void* CDynamicLibrary::Symbol(const char* name) const noexcept
{
    if (handle_ == nullptr || name == nullptr)
        return nullptr;
    return dlsym(handle_, name);
}

void CDynamicLibrary::Unload() noexcept
{
    if (handle_ != nullptr)
        dlclose(std::exchange(handle_, nullptr));
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
