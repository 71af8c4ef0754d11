// ASN.1 header grammar, see asn1_header.h.
#include "crypto/encoding/asn1_header.h"

#include "quillet/asn1_element.h"

namespace Kestrav::Platform::Security::Crypto::Quillet::Detail {

namespace {

// Per thread, so that counting needs no synchronisation.
thread_local uint64_t headerParses = 0;

constexpr uint8_t kIndefiniteLength = 0x80;
constexpr uint8_t kLongestLengthForm = 0x84; // 4 length octets

// Walks the content of an indefinite element (which starts 2 bytes into
// bytes) up to its end-of-contents. Returns the content length.
bool WalkIndefinite(const uint8_t* bytes, uint32_t avail, bool deep, uint32_t level,
                    uint32_t& outLength) noexcept
{
    // Room for the header and the end-of-contents.
    if (avail < 4)
        return false;
    uint32_t length = 0;
    // Invariant: length + 4 <= avail, so the two bytes at the end of the
    // content so far are readable.
    for (;;) {
        const uint8_t* at = bytes + 2 + length;
        if (at[0] == 0 && at[1] == 0)
            break;
        // The nested elements have already been walked when deep is set: no
        // second walk of the same bytes is needed.
        Asn1Header nested;
        if (!ParseElementHeader(at, avail - 2 - length, deep, nested, level + 1))
            return false;
        // nested.totalLength <= avail - 2 - length, so this cannot wrap.
        length += nested.totalLength;
        if (static_cast<uint64_t>(length) + 4 > avail)
            return false;
    }
    outLength = length;
    return true;
}

// Checks that content is made exactly of complete elements.
bool WalkDefinite(const uint8_t* content, uint32_t length, uint32_t level) noexcept
{
    uint32_t position = 0;
    while (position < length) {
        Asn1Header nested;
        if (!ParseElementHeader(content + position, length - position, true, nested, level + 1))
            return false;
        position += nested.totalLength;
    }
    return true;
}

} // namespace

bool ParseElementHeader(const uint8_t* bytes, uint32_t avail, bool deep, Asn1Header& out,
                        uint32_t level) noexcept
{
    ++headerParses;
    // Bounded nesting keeps the recursion (and the stack) small.
    if (level > CASN1Element::kMaxDepth)
        return false;
    if (avail < 2)
        return false;

    Asn1Header header;
    header.tag = bytes[0];
    const uint8_t lengthOctet = bytes[1];
    const bool constructed = (header.tag & Asn1Tag::ConstructedFlag) != 0;

    if (lengthOctet == kIndefiniteLength) {
        if (!constructed)
            return false;
        uint32_t length = 0;
        if (!WalkIndefinite(bytes, avail, deep, level, length))
            return false;
        header.indefinite = true;
        header.contentOffset = 2;
        header.contentLength = length;
        header.totalLength = length + 4; // <= avail, checked by the walk
        out = header;
        return true;
    }

    uint64_t contentLength = 0;
    uint32_t contentOffset = 2;
    if (lengthOctet < 0x80) {
        contentLength = lengthOctet;
    } else if (lengthOctet <= kLongestLengthForm) {
        // Long form; more octets than needed are accepted.
        const uint32_t octets = lengthOctet - 0x80u;
        if (avail < octets + 2)
            return false;
        for (uint32_t k = 0; k < octets; ++k)
            contentLength = (contentLength << 8) | bytes[2 + k];
        contentOffset = 2 + octets;
    } else {
        // No length beyond 32 bits, and 0xFF is reserved.
        return false;
    }

    // 64-bit sum: a 4-octet length near 2^32 must not wrap round.
    const uint64_t total = contentOffset + contentLength;
    if (total > avail)
        return false;
    header.contentOffset = contentOffset;
    header.contentLength = static_cast<uint32_t>(contentLength);
    header.totalLength = static_cast<uint32_t>(total);

    if (deep && constructed && !WalkDefinite(bytes + contentOffset, header.contentLength, level))
        return false;

    out = header;
    return true;
}

uint64_t GetHeaderParseCount() noexcept { return headerParses; }

} // namespace Kestrav::Platform::Security::Crypto::Quillet::Detail
