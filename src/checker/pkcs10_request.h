// CPkcs10Request: a PKCS#10 certification request taken apart into fields.
//
//   CertificationRequest ::= SEQUENCE {                      -- exactly 3
//       certificationRequestInfo SEQUENCE {                  -- exactly 4
//           version INTEGER (0),
//           subject Name,
//           subjectPKInfo SEQUENCE { algorithm, subjectPublicKey BIT STRING },
//           attributes [0] SET OF SEQUENCE { type OBJECT IDENTIFIER,
//                                            values SET (exactly one value) } },
//       signatureAlgorithm AlgorithmIdentifier,
//       signature BIT STRING }
//
// The attributes element is required (it may be empty). Nothing else is
// checked: not the public-key algorithm, not the attribute types.
#pragma once

#include "quillet/algorithm_identifier.h"
#include "quillet/asn1_element.h"
#include "quillet/buffer.h"

#include <cstdint>
#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CPkcs10Request {
public:
    // Parses a decoded request element by the grammar above. On success every
    // field is replaced; on failure the object is unchanged.
    // When reason is given, a false appends which element is wrong ("not a
    // PKCS#10 request: the version is not 0", ...).
    [[nodiscard]] bool Read(const Quillet::CASN1Element& element, std::string* reason = nullptr);

    // The bytes the signature covers: the DER encoding of a new SEQUENCE of
    // the INTEGER version, the subject, a new SEQUENCE of the public-key
    // algorithm and key, and the attributes. Only the new elements get fresh
    // minimal headers; subject and attributes are written from their stored
    // tag, length form and content. This is a re-encoding of the fields, not
    // the bytes received.
    void GetSignedBytes(Quillet::CBuffer& out) const;

    // The first attribute of type extensionRequest (1.2.840.113549.1.9.14):
    // its value must pass ReadExtensions and becomes the extension list.
    // false, extensions unchanged, when there is no such attribute or its
    // value is not a list of extensions (a later attribute of the same type
    // is not tried).
    // When reason is given, a false appends which of the two it is.
    [[nodiscard]] bool ReadExtensionRequest(Quillet::CASN1Element& extensions,
                                            std::string* reason = nullptr) const;

    int32_t version = 0;
    Quillet::CASN1Element subject{Quillet::Asn1Tag::Sequence};
    Quillet::CAlgorithmIdentifier publicKeyAlgorithm;
    Quillet::CBitString publicKey;
    Quillet::CASN1Element attributes{Quillet::Asn1Tag::Context0};
    Quillet::CAlgorithmIdentifier signatureAlgorithm;
    Quillet::CBitString signature;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
