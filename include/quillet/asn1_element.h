// CASN1Element: one ASN.1 element, the unit in which every structured datum
// of the library is read and written.
//
// An element is an identifier octet, an indefinite-length flag and the
// content octets. A constructed element keeps its content as raw bytes (the
// concatenated encodings of its children); children are parsed from it again
// each time they are asked for. Loops over the children go through a
// CASN1Cursor, which parses each child's header once; GetChild(i) starts from
// the first child on every call. Decode accepts BER (including the indefinite
// form of constructed elements) and validates the whole blob before anything
// is read from it; Encode writes minimal definite lengths, which is DER for
// everything the library builds itself.
#pragma once

#include "quillet/buffer.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

// Identifier octets the library reads or writes.
namespace Asn1Tag {
inline constexpr uint8_t Boolean = 0x01;
inline constexpr uint8_t Integer = 0x02;
inline constexpr uint8_t BitString = 0x03;
inline constexpr uint8_t OctetString = 0x04;
inline constexpr uint8_t Null = 0x05;
inline constexpr uint8_t ObjectIdentifier = 0x06;
inline constexpr uint8_t Utf8String = 0x0C;
inline constexpr uint8_t NumericString = 0x12;
inline constexpr uint8_t PrintableString = 0x13;
inline constexpr uint8_t TeletexString = 0x14;
inline constexpr uint8_t VideotexString = 0x15;
inline constexpr uint8_t Ia5String = 0x16;
inline constexpr uint8_t UtcTime = 0x17;
inline constexpr uint8_t GeneralizedTime = 0x18;
inline constexpr uint8_t GraphicString = 0x19;
inline constexpr uint8_t VisibleString = 0x1A;
inline constexpr uint8_t GeneralString = 0x1B;
inline constexpr uint8_t UniversalString = 0x1C;
inline constexpr uint8_t BmpString = 0x1E;
inline constexpr uint8_t Sequence = 0x30;
inline constexpr uint8_t Set = 0x31;
inline constexpr uint8_t Context0 = 0xA0; // constructed [0]
inline constexpr uint8_t Context1Primitive = 0x81;
inline constexpr uint8_t Context2Primitive = 0x82;
inline constexpr uint8_t Context3 = 0xA3; // constructed [3]
inline constexpr uint8_t ConstructedFlag = 0x20;
} // namespace Asn1Tag

class CASN1Element {
public:
    // NULL element: tag 0x05, definite, empty content.
    CASN1Element() noexcept = default;
    // Element with this tag, definite, empty content.
    explicit CASN1Element(uint8_t tag) noexcept;
    // Element with this tag, definite, content a copy of the n bytes.
    CASN1Element(uint8_t tag, const void* bytes, uint32_t n);
    // Element with this tag, definite, sharing the buffer as content.
    CASN1Element(uint8_t tag, const CBuffer& content) noexcept;
    // Implicit retagging: the tag with other's indefinite flag and content.
    CASN1Element(uint8_t tag, const CASN1Element& other) noexcept;
    // A copy of parent with child appended.
    CASN1Element(const CASN1Element& parent, const CASN1Element& child);

    // Validates n bytes as exactly one BER element (nested to at most
    // kMaxDepth levels). On success the element holds the blob's tag,
    // indefinite flag and content; on failure it is unchanged.
    [[nodiscard]] bool Decode(const void* bytes, uint32_t n);
    [[nodiscard]] bool Decode(const CBuffer& blob)
    {
        return Decode(blob.GetData(), blob.GetLength());
    }

    // Writes the full encoding into out (previous content replaced).
    void Encode(CBuffer& out) const;

    // Number of elements in the content; 0 for a primitive element. Content
    // that was neither decoded nor built here is counted up to its first
    // malformed element. Each call walks the content from its start.
    uint32_t GetChildCount() const noexcept;
    // The i-th element of the content; a NULL element when i is out of range.
    // Each call walks the content from its start: to visit the children in
    // turn, use a CASN1Cursor.
    CASN1Element GetChild(uint32_t i) const;
    // content := content followed by child's full encoding.
    void Append(const CASN1Element& child);

    [[nodiscard]] bool IsConstructed() const noexcept
    {
        return (tag & Asn1Tag::ConstructedFlag) != 0;
    }

    // Equal tags, equal indefinite flags and byte-equal contents.
    bool operator==(const CASN1Element& other) const noexcept;

    // Deepest nesting Decode accepts: the outermost element is level 1.
    // Certificates and requests nest about a dozen levels; the bound keeps
    // the recursion of the header grammar, and so the stack, small whatever
    // the input. Decode's cost is linear in the input size.
    static constexpr uint32_t kMaxDepth = 64;

    uint8_t tag = Asn1Tag::Null;
    bool indefinite = false;
    CBuffer content;
};

// CASN1Cursor: the children of an element, front to back, each header parsed
// once, so a walk over n children costs O(n) however many there are.
//
// The cursor finds what GetChildCount and GetChild find: no children for a
// primitive element, and none from the first element that does not parse.
// It shares the parent's content block, so the parent may change or go away
// while the cursor is in use. The header of the next child is parsed ahead,
// which lets AtEnd answer without a second parse.
class CASN1Cursor {
public:
    // A cursor with no children.
    CASN1Cursor() noexcept = default;
    // A cursor before the first child of parent.
    explicit CASN1Cursor(const CASN1Element& parent) noexcept;

    // The next child into out, a fresh element holding a copy of its
    // content; false, out unchanged, when no child is left.
    [[nodiscard]] bool Next(CASN1Element& out);
    // Moves past the next child without copying it; false when none is left.
    [[nodiscard]] bool Skip() noexcept;
    // No child left: the next call of Next or Skip returns false.
    [[nodiscard]] bool AtEnd() const noexcept { return !hasNext_; }
    // The number of children passed so far (by Next or Skip).
    uint32_t GetIndex() const noexcept { return index_; }

private:
    void ParseNext() noexcept;

    CBuffer content_;
    uint32_t position_ = 0; // first byte of the next child
    uint32_t index_ = 0;
    bool hasNext_ = false;
    // The next child's header, valid when hasNext_ is set.
    uint8_t nextTag_ = 0;
    bool nextIndefinite_ = false;
    uint32_t nextContentOffset_ = 0;
    uint32_t nextContentLength_ = 0;
    uint32_t nextTotalLength_ = 0;
};

// The children of element when it has exactly n of them (n at least 1), in
// one pass that stops after the (n+1)-th header; children is written only on
// success. For the fixed-shape SEQUENCEs of the readers.
template <uint32_t n>
[[nodiscard]] bool ReadChildren(const CASN1Element& element, CASN1Element (&children)[n])
{
    static_assert(n > 0);
    CASN1Cursor cursor(element);
    CASN1Element read[n];
    for (CASN1Element& child : read) {
        if (!cursor.Next(child))
            return false;
    }
    if (!cursor.AtEnd())
        return false;
    for (uint32_t k = 0; k < n; ++k)
        children[k] = static_cast<CASN1Element&&>(read[k]);
    return true;
}

// Tag exactly 0x01 and exactly one content byte; true for any non-zero byte.
[[nodiscard]] bool ReadBoolean(const CASN1Element& element, bool& out) noexcept;
// Tag exactly 0x04; out receives the content (any length, also 0).
[[nodiscard]] bool ReadOctetString(const CASN1Element& element, CBuffer& out) noexcept;
CASN1Element WriteOctetString(const void* bytes, uint32_t n);
CASN1Element WriteOctetString(const CBuffer& bytes) noexcept;

// A BIT STRING: its octets without the leading count octet, and the number
// of unused low bits (0 to 7) in the last octet.
class CBitString {
public:
    // Tag exactly 0x03, at least one content byte, a count below 8, and no
    // non-zero count without a following byte. Unchanged on failure.
    [[nodiscard]] bool Read(const CASN1Element& element);
    // Tag 0x03, content = the count octet followed by the bytes.
    CASN1Element Write() const;

    CBuffer bytes;
    uint32_t unusedBits = 0;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
