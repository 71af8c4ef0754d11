// Distinguished names.
//
// A Name is kept as its raw SEQUENCE element after ReadName has validated it:
// a SEQUENCE OF relative distinguished name, each a SET OF attribute, each
// attribute a SEQUENCE of exactly two elements, an OBJECT IDENTIFIER and a
// value of any type. Names are never compared as a whole or normalised;
// callers take attribute values out as text (see directory_string.h).
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

// One attribute of a relative distinguished name.
class CAttributeTypeAndValue {
public:
    bool present = false; // set when the record was filled from an attribute
    CBuffer type;         // object identifier text
    CASN1Element value;   // the value element as found, not inspected
};

// Validates the Name: a SEQUENCE (0x30) whose members are SETs (0x31) whose
// members are SEQUENCEs of exactly two members, the first passing
// ReadObjectIdentifier. An empty Name and an empty SET are accepted. On
// success target becomes a copy of element; on failure it is unchanged.
[[nodiscard]] bool ReadName(CASN1Element& target, const CASN1Element& element);

// One member of a Name as a relative distinguished name: a SET (0x31) whose
// members are all valid attributes (see ReadAttribute); an empty SET is
// accepted. On success target becomes a copy of element; on failure it is
// unchanged.
[[nodiscard]] bool ReadRDN(CASN1Element& target, const CASN1Element& element);

// One member of a relative distinguished name as an attribute: a SEQUENCE of
// exactly two members, the first passing ReadObjectIdentifier. On success
// target gets the type from the first member, the value from the second and
// present set; on failure it is unchanged.
[[nodiscard]] bool ReadAttribute(CAttributeTypeAndValue& target, const CASN1Element& element);

// To visit every relative distinguished name or attribute, walk the Name or
// the RDN with a CASN1Cursor and read each member with ReadRDN or
// ReadAttribute: the accessors below find member i from the first member on
// every call.

// The i-th relative distinguished name of a Name as a SET element; an empty
// SET when that member is missing or is not a valid relative distinguished
// name.
CASN1Element GetRDN(const CASN1Element& name, uint32_t i);

// The j-th attribute of a relative distinguished name: type from its first
// element, value its second, present set. A record with present clear when
// the member is missing or is not a valid attribute.
CAttributeTypeAndValue GetAttribute(const CASN1Element& rdn, uint32_t j);

} // namespace Kestrav::Platform::Security::Crypto::Quillet
