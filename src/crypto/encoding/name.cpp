// Distinguished names; documented in quillet/name.h.
#include "quillet/name.h"

#include "quillet/object_identifier.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

// SEQUENCE { OBJECT IDENTIFIER, ANY }: the type text into type and the value
// into value, both written only on success.
bool ReadTypeAndValue(const CASN1Element& attribute, CBuffer& type, CASN1Element& value)
{
    CASN1Element members[2];
    if (attribute.tag != Asn1Tag::Sequence || !ReadChildren(attribute, members))
        return false;
    CBuffer typeText;
    if (!ReadObjectIdentifier(members[0], typeText))
        return false;
    type = typeText;
    value = members[1];
    return true;
}

// SET OF attribute; an empty SET is accepted.
bool IsRelativeDistinguishedName(const CASN1Element& rdn)
{
    if (rdn.tag != Asn1Tag::Set)
        return false;
    CASN1Cursor attributes(rdn);
    CASN1Element attribute;
    CBuffer type;
    CASN1Element value;
    while (attributes.Next(attribute)) {
        if (!ReadTypeAndValue(attribute, type, value))
            return false;
    }
    return true;
}

} // namespace

bool ReadName(CASN1Element& target, const CASN1Element& element)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    CASN1Cursor rdns(element);
    CASN1Element rdn;
    while (rdns.Next(rdn)) {
        if (!IsRelativeDistinguishedName(rdn))
            return false;
    }
    target = element;
    return true;
}

bool ReadRDN(CASN1Element& target, const CASN1Element& element)
{
    if (!IsRelativeDistinguishedName(element))
        return false;
    target = element;
    return true;
}

bool ReadAttribute(CAttributeTypeAndValue& target, const CASN1Element& element)
{
    CAttributeTypeAndValue result;
    if (!ReadTypeAndValue(element, result.type, result.value))
        return false;
    result.present = true;
    target = result;
    return true;
}

CASN1Element GetRDN(const CASN1Element& name, uint32_t i)
{
    CASN1Element rdn(Asn1Tag::Set);
    // A malformed member reads as the empty default.
    (void)ReadRDN(rdn, name.GetChild(i));
    return rdn;
}

CAttributeTypeAndValue GetAttribute(const CASN1Element& rdn, uint32_t j)
{
    CAttributeTypeAndValue result;
    // A malformed member reads as the empty default.
    (void)ReadAttribute(result, rdn.GetChild(j));
    return result;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
