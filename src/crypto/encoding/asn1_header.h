// The ASN.1 header grammar: the one place where element boundaries inside a
// byte range are worked out, with every length checked against the bytes
// that are there. CASN1Element and the readers built on it sit on top.
#pragma once

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet::Detail {

struct Asn1Header {
    uint8_t tag = 0;
    bool indefinite = false;
    // Offset of the content from the first byte of the element.
    uint32_t contentOffset = 0;
    // Content length; for the indefinite form without the end-of-contents.
    uint32_t contentLength = 0;
    // Bytes the whole element takes, header (and end-of-contents) included.
    uint32_t totalLength = 0;
};

// Parses the element that starts at bytes, with avail bytes readable from
// there. The identifier is one octet; the length is short form, long form
// with 1 to 4 octets (non-minimal forms accepted), or indefinite (constructed
// elements only, ended by 00 00 after complete nested elements). The element
// may end before avail; totalLength says where.
//
// With deep set, the content of every constructed element is checked to be
// made exactly of complete elements, at every depth. level is the nesting
// level of this element (1 for the outermost); an element deeper than
// CASN1Element::kMaxDepth fails. Each byte is looked at a bounded number of
// times, so the cost is linear in avail.
//
// On failure returns false and leaves out unchanged.
[[nodiscard]] bool ParseElementHeader(const uint8_t* bytes, uint32_t avail, bool deep,
                                      Asn1Header& out, uint32_t level = 1) noexcept;

// The number of ParseElementHeader calls made on this thread so far, nested
// ones included: the unit of work of every reader, so tests can check that
// a reader's cost grows linearly with its input.
uint64_t GetHeaderParseCount() noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Quillet::Detail
