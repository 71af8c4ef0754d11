// Dynamic loading, the part both platforms share: see dynamic_library.h.
#include "platform/dynamic_library.h"

#include <cstring>
#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

bool IsBareModuleName(const char* name) noexcept
{
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, ".") == 0)
        return false;
    // '\\' also rules out a UNC prefix, ':' a drive letter ("C:", also the
    // drive-relative "C:module.dll") and an alternate stream.
    if (std::strpbrk(name, "/\\:") != nullptr)
        return false;
    return std::strstr(name, "..") == nullptr;
}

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

CDynamicLibrary::~CDynamicLibrary() { Unload(); }

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
