// The loaded library's path: see module_path.h.
#include "platform/module_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

// Deleter for the unique_ptr, so the maps stream is closed on every return, including the early
// return from inside the loop.
struct SFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The mapped file of the kernel's mapping list that covers address: always
// absolute, whatever name the library was loaded by.
std::string FromMappings(uintptr_t address)
{
    // The "e" mode flag opens the stream close-on-exec, so a program started by exec does not
    // inherit the descriptor.
    std::unique_ptr<std::FILE, SFileCloser> maps(std::fopen("/proc/self/maps", "re"));
    if (!maps)
        return {};
    // Room for a path of PATH_MAX plus the address range, permissions, offset, device and inode
    // columns before it.
    char line[PATH_MAX + 128];
    while (std::fgets(line, sizeof line, maps.get()) != nullptr) {
        unsigned long long low = 0;
        unsigned long long high = 0;
        int pathAt = 0;
        // Reads the range bounds and skips four columns; %n stores where the path column starts.
        // %n is not counted in the return value, so a line that ends before any path leaves pathAt
        // at 0 and is skipped.
        if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &low, &high, &pathAt) < 2 ||
            pathAt == 0)
            continue;
        // The range is half-open [low, high). Anonymous mappings and pseudo names such as [stack]
        // do not start with '/' and are passed over.
        if (address < low || address >= high || line[pathAt] != '/')
            continue;
        std::string path(line + pathAt);
        // fgets keeps the newline, which must not become part of the path.
        while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
            path.pop_back();
        return path;
    }
    return {};
}

std::string FromLoader(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr)
        return {};
    return resolved;
}

} // namespace

std::string LoadedModulePath(const void* address)
{
    std::string path = FromMappings(reinterpret_cast<uintptr_t>(address));
    // dladdr and realpath are used only when /proc gives no file mapping covering the address,
    // including when it cannot be opened.
    return path.empty() ? FromLoader(address) : path;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
