// Object identifiers as dotted decimal text.
//
// Above the ASN.1 codec an object identifier is a CBuffer text buffer holding
// its dotted decimal form ("2.5.4.3", zero-terminated). Identifiers are
// compared only as text (CBuffer::EqualsString), never as encoded bytes.
//
// Limits of the encoded form: at most 128 content octets; every arc after
// the second is an unsigned 32-bit value; the first two arcs X and Y share
// the first content octet as X * 40 + Y. The reader splits that one octet c
// into c / 40 and c % 40, so only identifiers with X from 0 to 2 and Y below
// 40 round-trip (a first octet of 120 or more reads as first arc 3).
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

// Most content octets an identifier may have, both ways.
inline constexpr uint32_t kMaxObjectIdentifierOctets = 128;

// Tag exactly 0x06 and at most 128 content octets, else false with out
// unchanged. out receives the dotted text with its terminating zero:
// - the first octet c (0 when the content is empty) gives "c/40.c%40";
// - the remaining octets are base-128 groups, most significant first, a set
//   top bit meaning more octets of the same arc follow; each arc
//   accumulates in 32 bits (higher bits are lost) and is appended as ".%u";
// - a final group whose last octet still has the top bit set is dropped.
[[nodiscard]] bool ReadObjectIdentifier(const CASN1Element& element, CBuffer& out);

// Always yields a tag 0x06 element; never fails (except for exhausted
// memory). The text is scanned arc by arc: a run of decimal digits is one
// arc (accumulated modulo 2^32) and one '.' after it is skipped. Scanning
// stops at the first character that is not a digit where an arc should
// start (end of text, a second dot, a letter); the arcs read so far are
// written. Arc 0 adds 40 * value and arc 1 adds value to the first octet
// (both modulo 256); later arcs follow in base 128. An arc that would take
// the content beyond 128 octets ends the scan and is left out. Empty or
// non-numeric text gives the identifier 0.0 (one content octet 0).
// Examples: "1.2.840." writes 1.2.840; "1..2" writes 1.0.
CASN1Element WriteObjectIdentifier(const char* text);
// The same for a text buffer (read up to its first zero or its end).
CASN1Element WriteObjectIdentifier(const CBuffer& text);

} // namespace Kestrav::Platform::Security::Crypto::Quillet
