// The certificatePolicies extension; documented in quillet/certificate_policies.h.
#include "quillet/certificate_policies.h"

#include "crypto/encoding/child_walker.h"
#include "quillet/object_identifier.h"
#include "quillet/oids.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

// SEQUENCE { OBJECT IDENTIFIER, ANY }; out is written only on success.
bool ReadQualifier(const CASN1Element& element, CPolicyQualifierInfo& out)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    if (element.GetChildCount() != 2)
        return false;
    CPolicyQualifierInfo qualifier;
    if (!ReadObjectIdentifier(element.GetChild(0), qualifier.policyQualifierId))
        return false;
    qualifier.qualifier = element.GetChild(1);
    out = qualifier;
    return true;
}

// SEQUENCE { OBJECT IDENTIFIER, SEQUENCE OF qualifier }, the qualifiers
// required; out is written only on success.
bool ReadPolicy(const CASN1Element& element, CPolicyInformation& out)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    if (element.GetChildCount() != 2)
        return false;
    CPolicyInformation policy;
    if (!ReadObjectIdentifier(element.GetChild(0), policy.policyIdentifier))
        return false;
    policy.policyQualifiers = element.GetChild(1);
    if (policy.policyQualifiers.tag != Asn1Tag::Sequence)
        return false;
    Detail::CChildWalker qualifiers(policy.policyQualifiers);
    CASN1Element member;
    CPolicyQualifierInfo qualifier;
    while (qualifiers.Next(member)) {
        if (!ReadQualifier(member, qualifier))
            return false;
    }
    out = policy;
    return true;
}

} // namespace

bool ReadCertificatePolicies(CASN1Element& target, const CExtension& extension)
{
    if (!extension.present)
        return false;
    if (!extension.extnID.EqualsString(Oid::CertificatePolicies))
        return false;
    CASN1Element policies;
    if (!policies.Decode(extension.extnValue))
        return false;
    if (policies.tag != Asn1Tag::Sequence)
        return false;
    Detail::CChildWalker members(policies);
    CASN1Element member;
    CPolicyInformation policy;
    while (members.Next(member)) {
        if (!ReadPolicy(member, policy))
            return false;
    }
    target = policies;
    return true;
}

CPolicyInformation GetPolicy(const CASN1Element& policies, uint32_t i)
{
    CPolicyInformation policy;
    if (i < policies.GetChildCount())
        ReadPolicy(policies.GetChild(i), policy);
    return policy;
}

CPolicyQualifierInfo GetQualifier(const CPolicyInformation& policy, uint32_t j)
{
    CPolicyQualifierInfo qualifier;
    if (j < policy.policyQualifiers.GetChildCount())
        ReadQualifier(policy.policyQualifiers.GetChild(j), qualifier);
    return qualifier;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
