// Narrow text on POSIX systems is UTF-8: see narrow_text.h.
#include "platform/narrow_text.h"

#include "platform/utf.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

std::size_t WideToNarrow(const OLECHAR* in, std::size_t n, char* out, ECodePage) noexcept
{
    return Utf16ToUtf8(in, n, out);
}

std::size_t NarrowToWide(const char* in, std::size_t n, OLECHAR* out, ECodePage) noexcept
{
    return Utf8ToUtf16(in, n, out);
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
