// CCertificate: an X.509 certificate (DER or BER) taken apart into fields.
//
// The model checks structure and internal consistency only. It verifies no
// signature, validity period or key usage; callers do what they need with
// the fields.
//
//   Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm,
//                              signatureValue BIT STRING }
//   TBSCertificate ::= SEQUENCE {
//       [0] EXPLICIT version DEFAULT v1, serialNumber INTEGER,
//       signature AlgorithmIdentifier, issuer Name,
//       validity SEQUENCE { notBefore, notAfter }, subject Name,
//       subjectPublicKeyInfo SEQUENCE { algorithm, subjectPublicKey },
//       [1] IMPLICIT issuerUniqueID OPTIONAL (v2, v3),
//       [2] IMPLICIT subjectUniqueID OPTIONAL (v2, v3),
//       [3] EXPLICIT extensions OPTIONAL (v3) }
#pragma once

#include "quillet/algorithm_identifier.h"
#include "quillet/asn1_element.h"
#include "quillet/asn1_time.h"
#include "quillet/big_integer.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CCertificate {
public:
    // Decodes and checks a certificate element (from CASN1Element::Decode of
    // the certificate bytes). On success every field is replaced and
    // tbsValid is set; on failure the object is unchanged. Rules beyond the
    // grammar above:
    // - [0] holds exactly one INTEGER of value 0, 1 or 2 (an explicit 0 is
    //   accepted) and must be followed by further members;
    // - the serial number may be zero or negative (see CBigInteger limits);
    // - the inner signature AlgorithmIdentifier equals the outer one
    //   (CAlgorithmIdentifier::operator==: absent parameters differ from
    //   NULL parameters);
    // - validity holds exactly two times passing CASN1Time::Read, in any
    //   order; subjectPublicKeyInfo exactly two members;
    // - the optional members come in the order [1], [2], [3], each at most
    //   once: [1] and [2] (primitive 0x81, 0x82) only when version is not 0,
    //   [3] (0xA3) only when version is 2, holding exactly one SEQUENCE that
    //   passes ReadExtensions; nothing may follow [3].
    [[nodiscard]] bool Decode(const CASN1Element& element);

    // The element whose encoding the issuer signs. After Decode it is the
    // tbsCertificate as received (nested encodings untouched; Encode writes
    // only its own header anew). Otherwise it is built from the fields in
    // DER, stored, and tbsValid set; clear tbsValid after changing a field
    // to have it built again.
    CASN1Element GetTBSCertificate();

    int32_t version = 0; // 0, 1, 2 for X.509 versions 1, 2, 3
    CBigInteger serialNumber;
    CASN1Element issuer{Asn1Tag::Sequence};
    CASN1Element subject{Asn1Tag::Sequence};
    CASN1Time notBefore;
    CASN1Time notAfter;
    CAlgorithmIdentifier subjectPublicKeyAlgorithm;
    CBitString subjectPublicKey; // for RSA the DER RSAPublicKey
    bool hasIssuerUniqueID = false;
    CBitString issuerUniqueID;
    bool hasSubjectUniqueID = false;
    CBitString subjectUniqueID;
    bool hasExtensions = false;
    CASN1Element extensions{Asn1Tag::Sequence}; // the SEQUENCE OF Extension inside [3]
    CAlgorithmIdentifier signatureAlgorithm;
    CBitString signatureValue;
    CASN1Element certificate;    // the whole certificate as decoded
    CASN1Element tbsCertificate; // the tbsCertificate element
    bool tbsValid = false;       // tbsCertificate holds the element to be signed
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
