// Conversions between UTF-16 (automation text) and UTF-8.
//
// Both stop at the first NUL or after n input units, whichever comes first,
// and write no terminator. A lone surrogate, or an invalid UTF-8 sequence
// (each maximal invalid subpart), becomes U+FFFD. With out null they only
// count; call once to size the output and again to fill it.
#pragma once

#include "velmora/types.h"

#include <cstddef>
#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// Returns the number of UTF-8 bytes written (or needed).
std::size_t Utf16ToUtf8(const OLECHAR* in, std::size_t n, char* out) noexcept;
// Returns the number of UTF-16 units written (or needed).
std::size_t Utf8ToUtf16(const char* in, std::size_t n, OLECHAR* out) noexcept;
// Zero-terminated UTF-16 text as a UTF-8 string.
std::string Utf16ToUtf8String(const OLECHAR* text);

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
