// X.509 extensions: Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER,
// critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }.
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CExtension {
public:
    bool present = false;
    bool critical = false;
    CBuffer extnID;    // object identifier text
    CBuffer extnValue; // the content of the OCTET STRING
};

// One Extension: a SEQUENCE of 2 or 3 members, the first passing
// ReadObjectIdentifier, with 3 members the second passing ReadBoolean (any
// non-zero byte is true), the last passing ReadOctetString. On success
// target gets the fields and present set; on failure it is unchanged.
[[nodiscard]] bool ReadExtension(CExtension& target, const CASN1Element& element);

// Validates a SEQUENCE OF Extension (an empty one is accepted): each member
// passing ReadExtension. On success target becomes a copy of element; on
// failure it is unchanged.
[[nodiscard]] bool ReadExtensions(CASN1Element& target, const CASN1Element& element);

// Member i of a SEQUENCE OF Extension, present set. A record with present
// clear when the member is missing or is not a valid extension. It finds
// member i from the first member on every call: to visit every extension,
// walk the list with a CASN1Cursor and read each member with ReadExtension.
CExtension GetExtension(const CASN1Element& extensions, uint32_t i);

} // namespace Kestrav::Platform::Security::Crypto::Quillet
