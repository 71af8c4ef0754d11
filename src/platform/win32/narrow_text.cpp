// Narrow text on Windows is an ANSI code page: see narrow_text.h.
#include "platform/narrow_text.h"

#include <climits>
#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

UINT CodePageOf(ECodePage codePage) noexcept
{
    return codePage == ECodePage::ThreadAnsi ? CP_THREAD_ACP : CP_ACP;
}

// The units before the first NUL among the first n, at most INT_MAX (the
// conversion functions count in int; an automation string is shorter).
int WideLength(const OLECHAR* in, std::size_t n) noexcept
{
    std::size_t length = 0;
    while (length < n && length < INT_MAX && in[length] != 0)
        ++length;
    return static_cast<int>(length);
}

int NarrowLength(const char* in, std::size_t n) noexcept
{
    const void* zero = std::memchr(in, 0, n);
    const std::size_t length =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - in) : n;
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

} // namespace

std::size_t WideToNarrow(const OLECHAR* in, std::size_t n, char* out, ECodePage codePage) noexcept
{
    if (in == nullptr)
        return 0;
    const int length = WideLength(in, n);
    if (length == 0)
        return 0;
    const UINT page = CodePageOf(codePage);
    // A character the code page lacks becomes its default character, never
    // a look-alike ("best fit": a fullwidth solidus would become '/').
    // UTF-8 code pages take no such flag, and lack no character.
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    int needed = WideCharToMultiByte(page, flags, in, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        needed = WideCharToMultiByte(page, flags, in, length, nullptr, 0, nullptr, nullptr);
    }
    if (needed <= 0 || out == nullptr)
        return needed <= 0 ? 0 : static_cast<std::size_t>(needed);
    const int written = WideCharToMultiByte(page, flags, in, length, out, needed, nullptr, nullptr);
    return written <= 0 ? 0 : static_cast<std::size_t>(written);
}

std::size_t NarrowToWide(const char* in, std::size_t n, OLECHAR* out, ECodePage codePage) noexcept
{
    if (in == nullptr)
        return 0;
    const int length = NarrowLength(in, n);
    if (length == 0)
        return 0;
    const UINT page = CodePageOf(codePage);
    const int needed = MultiByteToWideChar(page, 0, in, length, nullptr, 0);
    if (needed <= 0 || out == nullptr)
        return needed <= 0 ? 0 : static_cast<std::size_t>(needed);
    const int written = MultiByteToWideChar(page, 0, in, length, out, needed);
    return written <= 0 ? 0 : static_cast<std::size_t>(written);
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
