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
    const uint32_t rdnCount = name.GetChildCount();
    for (uint32_t i = 0; i < rdnCount; ++i) {
        const CASN1Element rdn = GetRDN(name, i);
        const uint32_t attributeCount = rdn.GetChildCount();
        for (uint32_t j = 0; j < attributeCount; ++j) {
            const CAttributeTypeAndValue attribute = GetAttribute(rdn, j);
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

bool ExtractSubjectValues(SubjectValues& values, const CASN1Element& subject, const CASN1Element& extensions)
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
