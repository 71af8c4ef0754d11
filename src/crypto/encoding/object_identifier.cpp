// Object identifier reader and writer; documented in quillet/object_identifier.h.
#include "quillet/object_identifier.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

// Longest text the reader can produce: "6.15" for the first octet, then at
// most 127 arcs of ".4294967295", and the terminating zero.
constexpr uint32_t kMaxTextLength = 4 + (kMaxObjectIdentifierOctets - 1) * 11 + 1;

// Writes value in decimal at text[length]; the caller guarantees the room
// (at most 10 digits). Formatted by hand: a reader of many identifiers
// spends most of its time here, and printf costs several times more.
uint32_t AppendDecimal(char* text, uint32_t length, uint32_t value) noexcept
{
    char reversed[10];
    uint32_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    while (n > 0)
        text[length++] = reversed[--n];
    return length;
}

// Appends "." and the arc in decimal at text[length]; the caller guarantees
// the room.
uint32_t AppendArc(char* text, uint32_t length, uint32_t arc) noexcept
{
    text[length++] = '.';
    return AppendDecimal(text, length, arc);
}

// Base-128 octets of one arc, most significant first.
uint32_t EncodeArc(uint32_t arc, uint8_t (&out)[5]) noexcept
{
    uint8_t reversed[5];
    uint32_t n = 0;
    do {
        reversed[n++] = static_cast<uint8_t>(arc & 0x7F);
        arc >>= 7;
    } while (arc != 0);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t more = (i + 1 < n) ? 0x80 : 0x00;
        out[i] = static_cast<uint8_t>(reversed[n - 1 - i] | more);
    }
    return n;
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

CASN1Element WriteObjectIdentifier(const char* text, std::size_t length)
{
    uint8_t content[kMaxObjectIdentifierOctets] = {0};
    uint32_t used = 1;
    uint32_t arcIndex = 0;
    std::size_t pos = 0;
    while (pos < length && IsDigit(text[pos])) {
        uint32_t value = 0;
        while (pos < length && IsDigit(text[pos])) {
            value = value * 10u + static_cast<uint32_t>(text[pos] - '0');
            ++pos;
        }
        if (pos < length && text[pos] == '.')
            ++pos;
        if (arcIndex == 0) {
            content[0] = static_cast<uint8_t>(content[0] + 40u * value);
        } else if (arcIndex == 1) {
            content[0] = static_cast<uint8_t>(content[0] + value);
        } else {
            uint8_t octets[5];
            const uint32_t n = EncodeArc(value, octets);
            if (used + n > kMaxObjectIdentifierOctets)
                break;
            std::memcpy(content + used, octets, n);
            used += n;
        }
        ++arcIndex;
    }
    return CASN1Element(Asn1Tag::ObjectIdentifier, content, used);
}

} // namespace

bool ReadObjectIdentifier(const CASN1Element& element, CBuffer& out)
{
    if (element.tag != Asn1Tag::ObjectIdentifier)
        return false;
    const uint32_t n = element.content.GetLength();
    if (n > kMaxObjectIdentifierOctets)
        return false;
    const uint8_t* bytes = element.content.GetData();

    char text[kMaxTextLength];
    const uint32_t first = n > 0 ? bytes[0] : 0u;
    uint32_t length = AppendArc(text, AppendDecimal(text, 0, first / 40u), first % 40u);
    uint32_t arc = 0;
    for (uint32_t i = 1; i < n; ++i) {
        arc = (arc << 7) | (bytes[i] & 0x7Fu);
        if ((bytes[i] & 0x80u) == 0) {
            length = AppendArc(text, length, arc);
            arc = 0;
        }
    }
    // An unfinished last group is dropped.
    text[length] = '\0';
    out.Assign(text, length + 1);
    return true;
}

CASN1Element WriteObjectIdentifier(const char* text)
{
    return WriteObjectIdentifier(text, text != nullptr ? std::strlen(text) : 0);
}

CASN1Element WriteObjectIdentifier(const CBuffer& text)
{
    const char* chars = reinterpret_cast<const char*>(text.GetData());
    const std::size_t n = text.GetLength();
    const void* zero = chars != nullptr ? std::memchr(chars, 0, n) : nullptr;
    const std::size_t length =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - chars) : n;
    return WriteObjectIdentifier(chars, length);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
