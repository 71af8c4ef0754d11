// Distinguished names; documented in quillet/name.h.
#include "quillet/name.h"

#include "crypto/encoding/child_walker.h"
#include "quillet/object_identifier.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

// SEQUENCE { OBJECT IDENTIFIER, ANY }; the type text goes to type on success.
bool ReadAttribute(const CASN1Element& attribute, CBuffer& type)
{
    if (attribute.tag != Asn1Tag::Sequence)
        return false;
    if (attribute.GetChildCount() != 2)
        return false;
    return ReadObjectIdentifier(attribute.GetChild(0), type);
}

// SET OF attribute; an empty SET is accepted.
bool IsRelativeDistinguishedName(const CASN1Element& rdn)
{
    if (rdn.tag != Asn1Tag::Set)
        return false;
    Detail::CChildWalker attributes(rdn);
    CASN1Element attribute;
    CBuffer type;
    while (attributes.Next(attribute)) {
        if (!ReadAttribute(attribute, type))
            return false;
    }
    return true;
}

} // namespace

bool ReadName(CASN1Element& target, const CASN1Element& element)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    Detail::CChildWalker rdns(element);
    CASN1Element rdn;
    while (rdns.Next(rdn)) {
        if (!IsRelativeDistinguishedName(rdn))
            return false;
    }
    target = element;
    return true;
}

CASN1Element GetRDN(const CASN1Element& name, uint32_t i)
{
    if (i >= name.GetChildCount())
        return CASN1Element(Asn1Tag::Set);
    CASN1Element rdn = name.GetChild(i);
    if (!IsRelativeDistinguishedName(rdn))
        return CASN1Element(Asn1Tag::Set);
    return rdn;
}

CAttributeTypeAndValue GetAttribute(const CASN1Element& rdn, uint32_t j)
{
    CAttributeTypeAndValue result;
    if (j >= rdn.GetChildCount())
        return result;
    const CASN1Element attribute = rdn.GetChild(j);
    CBuffer type;
    if (!ReadAttribute(attribute, type))
        return result;
    result.present = true;
    result.type = type;
    result.value = attribute.GetChild(1);
    return result;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
