// CASN1Element, CBitString and the BOOLEAN and OCTET STRING readers, see
// include/quillet/asn1_element.h.
#include "quillet/asn1_element.h"

#include "crypto/encoding/asn1_header.h"

#include <cstring>
#include <new>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Detail::Asn1Header;
using Detail::ParseElementHeader;

CASN1Element::CASN1Element(uint8_t tag_) noexcept : tag(tag_) { }

CASN1Element::CASN1Element(uint8_t tag_, const void* bytes, uint32_t n)
    : tag(tag_), content(bytes, n)
{
}

CASN1Element::CASN1Element(uint8_t tag_, const CBuffer& content_) noexcept
    : tag(tag_), content(content_)
{
}

CASN1Element::CASN1Element(uint8_t tag_, const CASN1Element& other) noexcept
    : tag(tag_), indefinite(other.indefinite), content(other.content)
{
}

// The parent is copied first and the child's encoding is appended to the copy, so parent itself is
// left unchanged.
CASN1Element::CASN1Element(const CASN1Element& parent, const CASN1Element& child)
    : CASN1Element(parent)
{
    Append(child);
}

// With deep set, ParseElementHeader also checks every nested constructed element, so cursors over
// a decoded element meet only complete children. The members change only after the whole input is
// accepted.
bool CASN1Element::Decode(const void* bytes, uint32_t n)
{
    if (bytes == nullptr)
        return false;
    const auto* data = static_cast<const uint8_t*>(bytes);
    Asn1Header header;
    if (!ParseElementHeader(data, n, true, header))
        return false;
    // Exactly one element: no trailing bytes.
    if (header.totalLength != n)
        return false;
    CBuffer decoded(data + header.contentOffset, header.contentLength);
    tag = header.tag;
    indefinite = header.indefinite;
    content = static_cast<CBuffer&&>(decoded);
    return true;
}

// The header is the tag, then the length: short form below 0x80, otherwise 0x80 plus the octet
// count and the big-endian length. For example, length 300 (0x12C) needs two octets, giving tag,
// 0x82, 0x01, 0x2C. An indefinite element gets 0x80 and two zero end-of-contents octets after the
// content. The largest header, tag plus five length octets, fits the six-byte array.
void CASN1Element::Encode(CBuffer& out) const
{
    const uint32_t length = content.GetLength();
    uint8_t header[6];
    uint32_t headerLength = 0;
    header[headerLength++] = tag;
    uint32_t trailerLength = 0;
    if (indefinite) {
        header[headerLength++] = 0x80;
        trailerLength = 2;
    } else if (length < 0x80) {
        header[headerLength++] = static_cast<uint8_t>(length);
    } else {
        // Minimal long form: no leading zero octet.
        uint32_t octets = 1;
        while (octets < 4 && (length >> (8 * octets)) != 0)
            ++octets;
        header[headerLength++] = static_cast<uint8_t>(0x80 + octets);
        for (uint32_t k = octets; k > 0; --k)
            header[headerLength++] = static_cast<uint8_t>(length >> (8 * (k - 1)));
    }

    // The sum is done in 64 bits so that a content near 2^32 bytes throws instead of wrapping.
    const uint64_t total = uint64_t{headerLength} + length + trailerLength;
    if (total > UINT32_MAX)
        throw std::bad_alloc();
    CBuffer encoded(static_cast<uint32_t>(total));
    uint8_t* w = encoded.GetMutableData();
    std::memcpy(w, header, headerLength);
    if (length != 0)
        std::memcpy(w + headerLength, content.GetData(), length);
    if (trailerLength != 0) {
        w[headerLength + length] = 0;
        w[headerLength + length + 1] = 0;
    }
    // out is replaced only once the encoding is complete.
    out = static_cast<CBuffer&&>(encoded);
}

uint32_t CASN1Element::GetChildCount() const noexcept
{
    // Content that was neither decoded nor built here may be malformed: the
    // count stops at the first element that does not parse.
    CASN1Cursor children(*this);
    while (children.Skip()) {
    }
    return children.GetIndex();
}

// When fewer than i children parse, the default element is returned.
CASN1Element CASN1Element::GetChild(uint32_t i) const
{
    CASN1Cursor children(*this);
    for (uint32_t index = 0; index < i; ++index) {
        if (!children.Skip())
            return CASN1Element();
    }
    CASN1Element child;
    // Past the last child: the empty element.
    (void)children.Next(child);
    return child;
}

// The content is rebuilt into a new buffer of the old length plus the child's encoding. Because
// the child was already encoded, appending an element to itself reads none of the new bytes.
void CASN1Element::Append(const CASN1Element& child)
{
    // Encode first: child may be this element.
    CBuffer encoded;
    child.Encode(encoded);
    const uint32_t length = content.GetLength();
    const uint32_t extra = encoded.GetLength();
    if (uint64_t{length} + extra > UINT32_MAX)
        throw std::bad_alloc();
    CBuffer joined(length + extra);
    uint8_t* w = joined.GetMutableData();
    if (length != 0)
        std::memcpy(w, content.GetData(), length);
    std::memcpy(w + length, encoded.GetData(), extra);
    content = static_cast<CBuffer&&>(joined);
}

// The indefinite flag is part of equality: identical content written with definite and indefinite
// length compares unequal.
bool CASN1Element::operator==(const CASN1Element& other) const noexcept
{
    return tag == other.tag && indefinite == other.indefinite && content == other.content;
}

// For a primitive parent no content is copied and no child is parsed.
CASN1Cursor::CASN1Cursor(const CASN1Element& parent) noexcept
{
    if (!parent.IsConstructed())
        return;
    content_ = parent.content;
    ParseNext();
}

// The header is parsed with deep off, so only the next child's own header is checked. hasNext_ is
// cleared first: running off the end or a header that fails to parse ends the iteration.
void CASN1Cursor::ParseNext() noexcept
{
    hasNext_ = false;
    const uint32_t length = content_.GetLength();
    if (position_ >= length)
        return;
    Asn1Header header;
    if (!ParseElementHeader(content_.GetData() + position_, length - position_, false, header))
        return;
    hasNext_ = true;
    nextTag_ = header.tag;
    nextIndefinite_ = header.indefinite;
    nextContentOffset_ = header.contentOffset;
    nextContentLength_ = header.contentLength;
    nextTotalLength_ = header.totalLength;
}

// The child gets its own copy of its content bytes, then the cursor moves past it.
bool CASN1Cursor::Next(CASN1Element& out)
{
    if (!hasNext_)
        return false;
    CASN1Element child(nextTag_, content_.GetData() + position_ + nextContentOffset_,
                       nextContentLength_);
    child.indefinite = nextIndefinite_;
    out = static_cast<CASN1Element&&>(child);
    return Skip();
}

bool CASN1Cursor::Skip() noexcept
{
    if (!hasNext_)
        return false;
    // totalLength <= length - position_: the sum stays within the content.
    position_ += nextTotalLength_;
    ++index_;
    ParseNext();
    return true;
}

bool ReadBoolean(const CASN1Element& element, bool& out) noexcept
{
    if (element.tag != Asn1Tag::Boolean)
        return false;
    if (element.content.GetLength() != 1)
        return false;
    // Any non-zero octet is true, not only the DER value FF.
    out = element.content.GetData()[0] != 0;
    return true;
}

// The tag must match exactly, so the constructed form of OCTET STRING is rejected.
bool ReadOctetString(const CASN1Element& element, CBuffer& out) noexcept
{
    if (element.tag != Asn1Tag::OctetString)
        return false;
    out = element.content;
    return true;
}

CASN1Element WriteOctetString(const void* bytes, uint32_t n)
{
    return CASN1Element(Asn1Tag::OctetString, bytes, n);
}

CASN1Element WriteOctetString(const CBuffer& bytes) noexcept
{
    return CASN1Element(Asn1Tag::OctetString, bytes);
}

// The first content octet gives the count of unused bits in the last octet, 0 to 7, and the rest
// are the bits. For example, content 03 A8 gives unusedBits 3 and bytes A8. The members change
// only on success.
bool CBitString::Read(const CASN1Element& element)
{
    if (element.tag != Asn1Tag::BitString)
        return false;
    const uint32_t length = element.content.GetLength();
    if (length == 0)
        return false;
    const uint8_t* data = element.content.GetData();
    const uint8_t unused = data[0];
    if (unused >= 8)
        return false;
    // Unused bits need a last octet to be unused in.
    if (unused != 0 && length == 1)
        return false;
    CBuffer octets(data + 1, length - 1);
    bytes = static_cast<CBuffer&&>(octets);
    unusedBits = unused;
    return true;
}

// The prefix octet holding unusedBits makes the content one byte longer, so a length of UINT32_MAX
// throws instead of wrapping to zero.
CASN1Element CBitString::Write() const
{
    const uint32_t length = bytes.GetLength();
    if (length == UINT32_MAX)
        throw std::bad_alloc();
    CBuffer content(length + 1);
    uint8_t* w = content.GetMutableData();
    w[0] = static_cast<uint8_t>(unusedBits);
    if (length != 0)
        std::memcpy(w + 1, bytes.GetData(), length);
    return CASN1Element(Asn1Tag::BitString, content);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
