// The certificatePolicies extension (2.5.29.32):
//   SEQUENCE OF PolicyInformation
//   PolicyInformation   ::= SEQUENCE { policyIdentifier OBJECT IDENTIFIER,
//                                      policyQualifiers SEQUENCE OF
//                                          PolicyQualifierInfo }
//   PolicyQualifierInfo ::= SEQUENCE { policyQualifierId OBJECT IDENTIFIER,
//                                      qualifier ANY }
// The policy texts the library reads travel in the qualifiers, so here the
// policyQualifiers member is required: a PolicyInformation without it fails
// the whole extension. Qualifiers themselves are not inspected.
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"
#include "quillet/extension.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CPolicyInformation {
public:
    CBuffer policyIdentifier;                         // object identifier text
    CASN1Element policyQualifiers{Asn1Tag::Sequence}; // the SEQUENCE OF qualifiers
};

class CPolicyQualifierInfo {
public:
    CBuffer policyQualifierId; // object identifier text
    CASN1Element qualifier;    // the qualifier as found; NULL in a fresh record
};

// For a present extension whose extnID is "2.5.29.32": extnValue must decode
// as one BER element, a SEQUENCE whose members are all valid
// PolicyInformation (see above; an empty SEQUENCE is accepted). On success
// target becomes the decoded SEQUENCE; on failure it is unchanged.
[[nodiscard]] bool ReadCertificatePolicies(CASN1Element& target, const CExtension& extension);

// One PolicyInformation (see above), its qualifiers each passing
// ReadQualifier. On success target gets the fields; on failure it is
// unchanged.
[[nodiscard]] bool ReadPolicy(CPolicyInformation& target, const CASN1Element& element);

// One PolicyQualifierInfo (see above). On success target gets the fields; on
// failure it is unchanged.
[[nodiscard]] bool ReadQualifier(CPolicyQualifierInfo& target, const CASN1Element& element);

// To visit every policy or qualifier, walk the policies or
// policy.policyQualifiers with a CASN1Cursor and read each member with
// ReadPolicy or ReadQualifier: the accessors below find member i from the
// first member on every call.

// Member i of the policies; a fresh record when it is missing or invalid.
CPolicyInformation GetPolicy(const CASN1Element& policies, uint32_t i);

// Member j of policy.policyQualifiers; a fresh record when it is missing or
// invalid.
CPolicyQualifierInfo GetQualifier(const CPolicyInformation& policy, uint32_t j);

} // namespace Kestrav::Platform::Security::Crypto::Quillet
