// CDirectoryString: one character-string value of a name or attribute, turned
// into text of the narrow code page (UTF-8; on Windows the process's ANSI
// code page).
//
// The value is held in up to three representations, each with its own valid
// flag. Read fills exactly one of them according to the string type; GetText
// makes the narrow text from the others on first use and keeps it.
//
//   tag 0x0C (UTF8String)              -> utf8Text, the content bytes
//   tags 0x12-0x16, 0x19-0x1B          -> narrowText, bytes taken unchanged
//     (Numeric, Printable, Teletex, Videotex, IA5, Graphic, Visible,
//      General)
//   tag 0x1E (BMPString)               -> wideText, each octet pair one
//                                         big-endian UTF-16 unit; an odd
//                                         content length is rejected
//   any other tag (UniversalString 0x1C and the constructed forms included)
//                                      -> rejected
//
// Every representation is zero-terminated, so a value with an embedded zero
// (byte or UTF-16 unit) ends at it.
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CDirectoryString {
public:
    // Accepts the string types above; on success the previous value is
    // replaced, on failure the object is unchanged.
    [[nodiscard]] bool Read(const CASN1Element& element);

    // The value as zero-terminated narrow text. UTF-8 text is converted
    // through UTF-16 (an invalid UTF-8 sequence or a lone surrogate becomes
    // U+FFFD); the single-byte string types come back byte for byte. A
    // default-constructed value gives "". The made representations are
    // stored.
    CBuffer GetText();

    CBuffer narrowText; // zero-terminated narrow text
    CBuffer utf8Text;   // zero-terminated UTF-8
    CBuffer wideText;   // zero-terminated UTF-16 (native byte order)
    bool narrowValid = false;
    bool utf8Valid = false;
    bool wideValid = false;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
