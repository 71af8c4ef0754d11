// Conversions of text at the boundary of the objects: automation strings
// (UTF-16) to the narrow text of the system and back (platform/narrow_text.h:
// UTF-8, or the calling thread's ANSI code page on Windows).
//
// Both throw std::bad_alloc when memory runs out; the method frame turns that
// into E_OUTOFMEMORY.
#pragma once

#include "quillet/buffer.h"
#include "velmora/types.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

// The text of an automation string as narrow text in a zero-terminated buffer
// (the terminator counted in the length; a null or empty string gives the
// one-byte empty text). Ends at the first NUL unit; a lone surrogate becomes
// U+FFFD. The buffer wipes itself when released, so secrets may pass.
Quillet::CBuffer NarrowText(BSTR text);

// A new automation string holding the narrow text (up to its first NUL;
// invalid UTF-8 sequences become U+FFFD). The caller owns the result.
BSTR NewAutomationString(const char* text);
// The same for the text of a zero-terminated text buffer ("" when empty).
BSTR NewAutomationString(const Quillet::CBuffer& text);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
