// The loaded library's path on Windows: see module_path.h.
#include "platform/module_path.h"

#include "platform/utf.h"
#include "velmora/types.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

std::string LoadedModulePath(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return {};
    // Long paths: grow the buffer until the whole name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(module, path.data(), size);
        if (length == 0)
            return {};
        if (length < size) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
    // UTF-8, the text of the registration scripts.
    const std::size_t bytes = Utf16ToUtf8(path.c_str(), path.size(), nullptr);
    std::string out(bytes, '\0');
    Utf16ToUtf8(path.c_str(), path.size(), out.data());
    return out;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
