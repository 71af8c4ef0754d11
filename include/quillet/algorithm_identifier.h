// CAlgorithmIdentifier: SEQUENCE { algorithm OBJECT IDENTIFIER,
// parameters ANY OPTIONAL }.
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CAlgorithmIdentifier {
public:
    // The element must be a SEQUENCE of one or two members; the first must
    // pass ReadObjectIdentifier; a second member, whatever it is, becomes the
    // parameters. On success valid is set; on failure the object is
    // unchanged.
    [[nodiscard]] bool Read(const CASN1Element& element);

    // SEQUENCE of the identifier and, when hasParameters, the parameters.
    CASN1Element Write() const;

    // Different valid flags: unequal; both not valid: equal; otherwise equal
    // identifier texts, equal hasParameters and, when both have parameters,
    // equal parameter elements. An absent parameters field and an explicit
    // NULL are therefore different.
    bool operator==(const CAlgorithmIdentifier& other) const noexcept;

    bool valid = false;
    bool hasParameters = false;
    CBuffer algorithm;       // object identifier text
    CASN1Element parameters; // NULL element unless read
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
