// The system's narrow text and its conversions to and from automation text
// (UTF-16).
//
// Narrow text is UTF-8 on POSIX systems. On Windows it is an ANSI code page:
// the calling thread's (its locale's, CP_THREAD_ACP) for the text that
// crosses the objects' boundary, the process's (CP_ACP) for the text of
// directory strings; characters the code page lacks become its default
// character (never a "best fit" look-alike).
//
// Both conversions stop at the first NUL or after n input units, whichever
// comes first, and write no terminator. With out null they only count; call
// once to size the output and again to fill it.
#pragma once

#include "velmora/types.h"

#include <cstddef>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

enum class ECodePage {
    ThreadAnsi,  // the calling thread's ANSI code page
    ProcessAnsi, // the process's ANSI code page
};

// Returns the number of narrow bytes written (or needed).
std::size_t WideToNarrow(const OLECHAR* in, std::size_t n, char* out,
                         ECodePage codePage = ECodePage::ThreadAnsi) noexcept;
// Returns the number of UTF-16 units written (or needed).
std::size_t NarrowToWide(const char* in, std::size_t n, OLECHAR* out,
                         ECodePage codePage = ECodePage::ThreadAnsi) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
