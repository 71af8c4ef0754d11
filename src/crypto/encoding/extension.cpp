// X.509 extensions; documented in quillet/extension.h.
#include "quillet/extension.h"

#include "crypto/encoding/child_walker.h"
#include "quillet/object_identifier.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

// One Extension into out; out is written only on success.
bool ReadExtension(const CASN1Element& element, CExtension& out)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    const uint32_t count = element.GetChildCount();
    if (count != 2 && count != 3)
        return false;
    CExtension extension;
    if (!ReadObjectIdentifier(element.GetChild(0), extension.extnID))
        return false;
    if (count == 3 && !ReadBoolean(element.GetChild(1), extension.critical))
        return false;
    if (!ReadOctetString(element.GetChild(count - 1), extension.extnValue))
        return false;
    extension.present = true;
    out = extension;
    return true;
}

} // namespace

bool ReadExtensions(CASN1Element& target, const CASN1Element& element)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    Detail::CChildWalker members(element);
    CASN1Element member;
    CExtension extension;
    while (members.Next(member)) {
        if (!ReadExtension(member, extension))
            return false;
    }
    target = element;
    return true;
}

CExtension GetExtension(const CASN1Element& extensions, uint32_t i)
{
    CExtension extension;
    if (i < extensions.GetChildCount())
        ReadExtension(extensions.GetChild(i), extension);
    return extension;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
