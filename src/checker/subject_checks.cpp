// The subject rules: see subject_checks.h.
#include "checker/subject_checks.h"

#include "checker/custom_attributes.h"
#include "checker/refusal.h"
#include "checker/text_value.h"
#include "quillet/directory_string.h"
#include "quillet/name.h"
#include "quillet/oids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

namespace {

// Links an attribute type's dotted text to the slot its value fills.
struct SubjectAttribute {
    const char* type;
    ESubjectSlot slot;
};

// The six types the subject may hold; any other type is refused by ReadSubjectName.
constexpr SubjectAttribute kSubjectAttributes[] = {
    {Oid::CommonName, slotCommonName},
    {Oid::OrganizationName, slotOrganization},
    {Oid::OrganizationalUnitName, slotOrgUnit},
    {Oid::LocalityName, slotLocality},
    {Oid::EmailAddress, slotEmail},
    {Oid::CountryName, slotCountry},
};

// Linear search with the first match winning; null means the type is not accepted.
const SubjectAttribute* FindSubjectAttribute(const CBuffer& type) noexcept
{
    for (const SubjectAttribute& attribute : kSubjectAttributes) {
        if (type.EqualsString(attribute.type))
            return &attribute;
    }
    return nullptr;
}

struct TypeName {
    const char* oid;
    const char* name;
};

// Used only to name attributes in refusal texts; it also lists types that are refused, such as ST
// or serialNumber, so their refusal shows a readable name.
constexpr TypeName kSubjectNames[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.11", "OU"},
    {"2.5.4.10", "O"},
    {"2.5.4.7", "L"},
    {"1.2.840.113549.1.9.1", "emailAddress"},
    {"2.5.4.6", "C"},
    {"2.5.4.8", "ST"},
    {"2.5.4.5", "serialNumber"},
    {"2.5.4.4", "SN"},
    {"2.5.4.42", "GN"},
    {"2.5.4.9", "street"},
    {"2.5.4.12", "title"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"0.9.2342.19200300.100.1.1", "UID"},
};

// "CN (2.5.4.3)", or the identifier alone.
std::string AttributeName(const CBuffer& type)
{
    // An empty type gives an empty string, which matches no entry, so the name returned is empty.
    const std::string oid = type.GetLength() != 0 ? type.GetString() : std::string();
    for (const TypeName& entry : kSubjectNames) {
        if (oid == entry.oid)
            return std::string(entry.name) + " (" + oid + ")";
    }
    return oid;
}

} // namespace

bool ReadSubjectName(SubjectValues& values, const CASN1Element& name, std::string* reason)
{
    // All work happens on a copy, so any refusal leaves the caller's values untouched; the result
    // is stored only at the end.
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
            // The first attribute that is absent or of an unaccepted type ends the walk; later
            // attributes are not examined.
            if (!attribute.present || known == nullptr) {
                AppendReason(reason,
                             "subject attribute " + AttributeName(attribute.type) +
                                 " is not accepted (accepted: CN, OU, O, L, emailAddress, C)");
                return false;
            }
            CBuffer text;
            if (!ReadTextValue(attribute.value, text)) {
                // The directory-string read only chooses the wording: if the value reads as a
                // directory string, ReadTextValue's refusal is put down to a zero character.
                CDirectoryString string;
                AppendReason(reason,
                             "the subject's " + AttributeName(attribute.type) +
                                 (string.Read(attribute.value)
                                      ? " holds a zero character"
                                      : " is not a character string the checker reads"));
                return false;
            }
            // Duplicates are caught across different RDNs too; for example CN "" followed by CN
            // "Bob" passes and sets Bob, because the empty first value left the slot unset.
            if (read.IsSet(known->slot)) {
                AppendReason(reason,
                             "the subject holds more than one " + AttributeName(attribute.type));
                return false;
            }
            // Set measures the text again, so an empty value stays unset.
            read.Set(known->slot, text.GetString());
        }
    }
    // The copy replaces values only when every attribute was accepted.
    values = read;
    return true;
}

bool ExtractSubjectValues(SubjectValues& values, const CASN1Element& subject,
                          const CASN1Element& extensions, std::string* reason, const char* what)
{
    SubjectValues found;
    CBuffer policyText;
    // Without the policy text nothing else is read; the message names both identifiers the
    // extension must use.
    if (!FindPolicyText(extensions, policyText)) {
        AppendReason(reason,
                     std::string("no custom-attribute text: the ") + what +
                         " needs a certificatePolicies extension with policy " + Oid::IdPe +
                         " and a CPS qualifier (" + Oid::IdQtCps +
                         ") holding \"key: value\" lines");
        return false;
    }
    // The custom attributes are read first, so the subject reading then adds slots 0 to 5 and
    // checks them for duplicates against what is already set.
    if (!ParseCustomAttributes(found, policyText, reason))
        return false;
    if (!ReadSubjectName(found, subject, reason))
        return false;
    // Checked after both sources are read, so a CN that was present but empty is refused here.
    if (!found.IsSet(slotCommonName)) {
        AppendReason(reason, std::string("the ") + what + " has no common name (CN)");
        return false;
    }
    if (!found.IsSet(slotUserId)) {
        AppendReason(reason,
                     "the custom-attribute text has no LumenUserID line (the user "
                     "identifier is required)");
        return false;
    }
    // Written only on full success, so values keeps its earlier contents after any refusal.
    values = found;
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
