// Base64: the text form in which binary data (requests, certificates,
// signatures, keys, ciphertexts) crosses the component boundary.
//
// Standard alphabet (A-Z a-z 0-9 + /) with '=' padding. The encoder writes a
// text buffer (zero-terminated, the zero counted in the length); the decoder
// reads zero-terminated text and is deliberately lenient about white space
// and strict about everything else:
//
// - space, TAB, LF, VT, FF and CR are skipped wherever they stand, also
//   between or after pad characters; any line-break style is accepted;
// - any other byte outside the alphabet and '=' (a minus sign, an
//   underscore, any byte from 0x80 up) fails the decoding; so does text that
//   still carries PEM armour lines;
// - the symbol count (alphabet and pad characters) must be a multiple of 4;
//   a pad may stand only at the third or fourth place of a group, and no
//   alphabet character may follow a pad;
// - the low bits of the last symbol before a pad are ignored (YR== decodes
//   like YQ==);
// - empty text, or text made only of white space, decodes to an empty buffer.
//
// On failure the decoder returns false and leaves its output untouched.
#pragma once

#include "quillet/buffer.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

// The armour lines of a certificate request in PEM form. The decoder does not
// know them: callers remove them before decoding.
inline constexpr char kRequestArmourBegin[] = "-----BEGIN NEW CERTIFICATE REQUEST-----";
inline constexpr char kRequestArmourEnd[] = "-----END NEW CERTIFICATE REQUEST-----";

// Writes the Base64 form of the n bytes into out as a text buffer. When
// lineLength is not 0, a single LF follows every lineLength-th character and
// the last character (once, also when the text fills its last line exactly).
// n = 0 gives the empty text. Only fails by throwing std::bad_alloc.
void EncodeBase64(CBuffer& out, const void* bytes, uint32_t n, uint32_t lineLength = 0);
void EncodeBase64(CBuffer& out, const CBuffer& bytes, uint32_t lineLength = 0);

// Decodes zero-terminated text (null counts as empty). On success out holds
// exactly the decoded bytes (binary, no terminator; null when there are none)
// and the result is true; on failure out is unchanged.
[[nodiscard]] bool DecodeBase64(CBuffer& out, const char* text);
// The same for a text buffer: the text ends at its first zero byte or at the
// end of the buffer, whichever comes first.
[[nodiscard]] bool DecodeBase64(CBuffer& out, const CBuffer& text);

} // namespace Kestrav::Platform::Security::Crypto::Quillet
