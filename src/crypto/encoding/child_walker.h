// CChildWalker: visits the children of a constructed element in one pass.
//
// CASN1Element::GetChild(i) walks the content from its start on every call,
// so visiting all n children that way costs O(n^2) header parses; for a
// hostile input of a few hundred kilobytes that is minutes. The readers of
// names, extensions, policies and certificates visit every child through this
// walker instead, which costs one header parse per child.
//
// Children are found as GetChildCount and GetChild find them: none for a
// primitive element, and the walk ends at the first element that does not
// parse. The parent must outlive the walker.
#pragma once

#include "crypto/encoding/asn1_header.h"
#include "quillet/asn1_element.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet::Detail {

class CChildWalker {
public:
    explicit CChildWalker(const CASN1Element& parent) noexcept
        : data_(parent.content.GetData()), length_(parent.IsConstructed() ? parent.content.GetLength() : 0)
    {
    }

    // The next child into out; false (out unchanged) when there is none.
    bool Next(CASN1Element& out)
    {
        if (position_ >= length_)
            return false;
        Asn1Header header;
        if (!ParseElementHeader(data_ + position_, length_ - position_, false, header)) {
            position_ = length_;
            return false;
        }
        CASN1Element child(header.tag, data_ + position_ + header.contentOffset, header.contentLength);
        child.indefinite = header.indefinite;
        out = child;
        position_ += header.totalLength;
        return true;
    }

private:
    const uint8_t* data_;
    uint32_t length_;
    uint32_t position_ = 0;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet::Detail
