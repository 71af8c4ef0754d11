// RSASSA-PSS (PKCS#1 v2.2, RFC 8017 section 8.1) for verification: the
// parameters an AlgorithmIdentifier carries for it (RFC 4055, RFC 8017
// appendix A.2.3) and the EMSA-PSS-VERIFY check of an encoded message.
//
// RSASSA-PSS-params ::= SEQUENCE {
//     hashAlgorithm    [0] HashAlgorithm    DEFAULT sha1,
//     maskGenAlgorithm [1] MaskGenAlgorithm DEFAULT mgf1SHA1,
//     saltLength       [2] INTEGER          DEFAULT 20,
//     trailerField     [3] TrailerField     DEFAULT trailerFieldBC }
//
// The public operation that turns a signature into the encoded message is
// CRSAPublicKey::VerifyPss (rsa_public_key.h).
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/digest_algorithm.h"
#include "quillet/pk_algorithm.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

struct SRsaPssParameters {
    // The digest of the message and of M' (hashAlgorithm).
    EDigestAlgorithm hash = EDigestAlgorithm::sha1;
    // The digest inside MGF1 (maskGenAlgorithm).
    EDigestAlgorithm mgfHash = EDigestAlgorithm::sha1;
    // Bytes of salt (saltLength).
    uint32_t saltLength = 20;
};

// Reads RSASSA-PSS-params from element. Accepted: a SEQUENCE whose members
// are the explicitly tagged fields [0] to [3], each at most once and in
// that order, absent ones taking their defaults (an explicitly encoded
// default is accepted too); hashAlgorithm SHA-1, SHA-224, SHA-256, SHA-384
// or SHA-512 with absent or NULL parameters; maskGenAlgorithm id-mgf1 with
// such a digest as its parameters; saltLength a non-negative INTEGER below
// 2^31; trailerField the INTEGER 1 (trailer byte 0xBC) only. Any other
// input, whatever it is: false, out unchanged. Linear in the input.
[[nodiscard]] bool ReadRsaPssParameters(const CASN1Element& element, SRsaPssParameters& out);

// The DER encoding of the parameters (defaults omitted), for tests and for
// building AlgorithmIdentifiers.
CASN1Element WriteRsaPssParameters(const SRsaPssParameters& parameters);

// EMSA-PSS-VERIFY of RFC 8017, section 9.1.2, for the encoded message em of
// emLength = ceil(emBits / 8) bytes, emBits = modulus bits - 1, and the
// message digest mHash (DigestAlgorithmSize(parameters.hash) bytes).
// Results:
//   pkOK           the encoding is consistent with mHash;
//   pkDecodeError  not a PSS encoding: emLength too short for the digest
//                  and the salt, last byte not 0xBC, the bits above emBits
//                  not zero, the zero padding of DB not zero or not ended
//                  by 0x01 exactly where the salt length puts it;
//   pkBadSignature a well-formed encoding of another digest (H differs).
// Everything unmasked is wiped before return.
[[nodiscard]] EPKResult EmsaPssVerify(const SRsaPssParameters& parameters, const uint8_t* mHash,
                                      const uint8_t* em, uint32_t emLength,
                                      uint32_t emBits) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Quillet
