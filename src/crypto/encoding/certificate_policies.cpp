// The certificatePolicies extension; documented in quillet/certificate_policies.h.
#include "quillet/certificate_policies.h"

#include "quillet/object_identifier.h"
#include "quillet/oids.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

// Reads a SEQUENCE of an OID and a qualifier. The qualifier element is kept whole, without
// parsing, and target changes only on success.
bool ReadQualifier(CPolicyQualifierInfo& target, const CASN1Element& element)
{
    CASN1Element members[2];
    if (element.tag != Asn1Tag::Sequence || !ReadChildren(element, members))
        return false;
    CPolicyQualifierInfo qualifier;
    if (!ReadObjectIdentifier(members[0], qualifier.policyQualifierId))
        return false;
    qualifier.qualifier = members[1];
    target = qualifier;
    return true;
}

bool ReadPolicy(CPolicyInformation& target, const CASN1Element& element)
{
    CASN1Element members[2];
    if (element.tag != Asn1Tag::Sequence || !ReadChildren(element, members))
        return false;
    CPolicyInformation policy;
    if (!ReadObjectIdentifier(members[0], policy.policyIdentifier))
        return false;
    // Here the qualifiers element must be present and must be a SEQUENCE.
    policy.policyQualifiers = members[1];
    if (policy.policyQualifiers.tag != Asn1Tag::Sequence)
        return false;
    CASN1Cursor qualifiers(policy.policyQualifiers);
    CASN1Element member;
    CPolicyQualifierInfo qualifier;
    // Each qualifier is checked for shape only. The parsed values are discarded and the raw
    // SEQUENCE stays in policy.policyQualifiers.
    while (qualifiers.Next(member)) {
        if (!ReadQualifier(qualifier, member))
            return false;
    }
    target = policy;
    return true;
}

bool ReadCertificatePolicies(CASN1Element& target, const CExtension& extension)
{
    if (!extension.present)
        return false;
    // Only the certificatePolicies OID is accepted.
    if (!extension.extnID.EqualsString(Oid::CertificatePolicies))
        return false;
    CASN1Element policies;
    // The extension value is decoded as one element, which must be a SEQUENCE.
    if (!policies.Decode(extension.extnValue))
        return false;
    if (policies.tag != Asn1Tag::Sequence)
        return false;
    CASN1Cursor members(policies);
    CASN1Element member;
    CPolicyInformation policy;
    // Every policy is validated here, so later GetPolicy calls on target read members that have
    // already parsed once. An empty SEQUENCE is accepted.
    while (members.Next(member)) {
        if (!ReadPolicy(policy, member))
            return false;
    }
    target = policies;
    return true;
}

CPolicyInformation GetPolicy(const CASN1Element& policies, uint32_t i)
{
    CPolicyInformation policy;
    // A malformed member reads as the empty default.
    (void)ReadPolicy(policy, policies.GetChild(i));
    return policy;
}

CPolicyQualifierInfo GetQualifier(const CPolicyInformation& policy, uint32_t j)
{
    CPolicyQualifierInfo qualifier;
    // A malformed member reads as the empty default.
    (void)ReadQualifier(qualifier, policy.policyQualifiers.GetChild(j));
    return qualifier;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
