// Dynamic loading: see dynamic_library.h.
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

CDynamicLibrary::CDynamicLibrary(CDynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr))
{
}

CDynamicLibrary& CDynamicLibrary::operator=(CDynamicLibrary&& other) noexcept
{
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

CDynamicLibrary::~CDynamicLibrary()
{
    Unload();
}

bool CDynamicLibrary::Load(const char* name) noexcept
{
    Unload();
    if (name == nullptr)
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
