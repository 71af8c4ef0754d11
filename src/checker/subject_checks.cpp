// The subject rules: see subject_checks.h.
#include "checker/subject_checks.h"

#include "checker/custom_attributes.h"
#include "checker/text_value.h"
#include "quillet/name.h"
#include "quillet/oids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

namespace {

struct SubjectAttribute {
    const char* type;
    ESubjectSlot slot;
};

constexpr SubjectAttribute kSubjectAttributes[] = {
    {Oid::CommonName, slotCommonName},
    {Oid::OrganizationName, slotOrganization},
    {Oid::OrganizationalUnitName, slotOrgUnit},
    {Oid::LocalityName, slotLocality},
    {Oid::EmailAddress, slotEmail},
    {Oid::CountryName, slotCountry},
};

const SubjectAttribute* FindSubjectAttribute(const CBuffer& type) noexcept
{
    for (const SubjectAttribute& attribute : kSubjectAttributes) {
        if (type.EqualsString(attribute.type))
            return &attribute;
    }
    return nullptr;
}

} // namespace

bool ReadSubjectName(SubjectValues& values, const CASN1Element& name)
{
    SubjectValues read = values;
    // Each RDN and attribute is visited once, in order. An RDN that is not
    // valid is read as an empty one, as GetRDN gives it.
    CASN1Cursor rdns(name);
    CASN1Element member;
    while (rdns.Next(member)) {
        CASN1Element rdn(Asn1Tag::Set);
        (void)ReadRDN(rdn, member);
        CASN1Cursor attributes(rdn);
        CASN1Element attributeMember;
        while (attributes.Next(attributeMember)) {
            CAttributeTypeAndValue attribute;
            (void)ReadAttribute(attribute, attributeMember);
            const SubjectAttribute* known = FindSubjectAttribute(attribute.type);
            if (!attribute.present || known == nullptr)
                return false;
            CBuffer text;
            if (!ReadTextValue(attribute.value, text))
                return false;
            if (read.IsSet(known->slot))
                return false;
            // Set measures the text again, so an empty value stays unset.
            read.Set(known->slot, text.GetString());
        }
    }
    values = read;
    return true;
}

bool ExtractSubjectValues(SubjectValues& values, const CASN1Element& subject,
                          const CASN1Element& extensions)
{
    SubjectValues found;
    CBuffer policyText;
    if (!FindPolicyText(extensions, policyText))
        return false;
    if (!ParseCustomAttributes(found, policyText))
        return false;
    if (!ReadSubjectName(found, subject))
        return false;
    if (!found.IsSet(slotCommonName))
        return false;
    if (!found.IsSet(slotUserId))
        return false;
    values = found;
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
