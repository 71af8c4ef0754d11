// Verification of RSA signatures over signed bytes: a request's
// self-signature, and a renewed certificate's signature by a CA key.
//
// Four algorithms, by the dotted text of the signature algorithm (its
// parameters are not read):
//   1.2.840.113549.1.1.2 md2WithRSAEncryption   -> MD2
//   1.2.840.113549.1.1.3 md4WithRSAEncryption   -> MD4
//   1.2.840.113549.1.1.4 md5WithRSAEncryption   -> MD5
//   1.2.840.113549.1.1.5 sha1WithRSAEncryption  -> SHA-1
// Every other algorithm, the SHA-2 family and RSASSA-PSS included, fails.
#pragma once

#include "checker/algorithm_policy.h"
#include "checker/refusal.h"
#include "quillet/algorithm_identifier.h"
#include "quillet/asn1_element.h"
#include "quillet/buffer.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Quillet {
class IHashAlgorithm;
class IPKAlgorithm;
} // namespace Kestrav::Platform::Security::Crypto::Quillet

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Whether signature is an RSA PKCS#1 v1.5 signature over signedBytes by the
// key whose DER RSAPublicKey is the content of publicKey (its unused-bit
// count, like the signature's, is ignored). The signature block may hold the
// DigestInfo of the digest or, as some signers write it, the bare digest.
// false for an unknown algorithm, a key that does not import (malformed, not
// RSA, a modulus over 2048 bits) and a signature that does not match.
[[nodiscard]] bool VerifySignedData(const Quillet::CBuffer& algorithm,
                                    const Quillet::CBuffer& signedBytes,
                                    const Quillet::CBitString& signature,
                                    const Quillet::CBitString& publicKey);

// Finishes the hash (Final) and verifies signature over its digest with the
// key: over the DER DigestInfo of hashOid and the digest, or over the bare
// digest when hashOid is null. True exactly when Verify returns pkOK.
[[nodiscard]] bool VerifyDigestSignature(Quillet::IPKAlgorithm& key, Quillet::IHashAlgorithm& hash,
                                         const Quillet::CBuffer& signature, const char* hashOid);

// Verification under an algorithm policy (algorithm_policy.h), from the
// whole signature AlgorithmIdentifier and the whole SubjectPublicKeyInfo
// (its algorithm identifier and its BIT STRING):
//   - classic: exactly VerifySignedData above;
//   - modern: first VerifySignedData above for the four classic
//     algorithms; then those algorithms with RSA keys of up to 8192 bits
//     (DigestInfo or bare digest, the key's identifier not consulted), and
//     the algorithms modern adds;
//   - strict: only the algorithms modern adds.
// The added algorithms: sha224/256/384/512WithRSAEncryption (absent or NULL
// parameters, an rsaEncryption key), RSASSA-PSS (hash and MGF1 with SHA-2
// read from the parameters; an rsaEncryption key, or an id-RSASSA-PSS key
// whose RSAPublicKey is used and whose parameters, when present, the
// signature's must meet: the same hash and MGF1 hash, a salt at least as
// long), and ecdsa-with-SHA224/256/384/512 (absent or NULL parameters, an
// id-ecPublicKey on prime256v1 or secp384r1).
// On false, when refusal is given, the reasons are appended to it ("; "
// between them): the refused algorithm and the refused key (both when both
// are), an algorithm that does not fit the key, or that the signature does
// not verify.
[[nodiscard]] bool VerifySignedDataUnderPolicy(
    EAlgorithmPolicy policy, const Quillet::CAlgorithmIdentifier& signatureAlgorithm,
    const Quillet::CBuffer& signedBytes, const Quillet::CBitString& signature,
    const Quillet::CAlgorithmIdentifier& keyAlgorithm, const Quillet::CBitString& publicKey,
    std::string* refusal);

// VerifyDigestSignature with the DigestInfo identifier of MD2, MD4, MD5 and
// SHA-1. They do not check that hash is of the matching class.
[[nodiscard]] bool VerifyWithMD2(Quillet::IPKAlgorithm& key, Quillet::IHashAlgorithm& hash,
                                 const Quillet::CBuffer& signature);
[[nodiscard]] bool VerifyWithMD4(Quillet::IPKAlgorithm& key, Quillet::IHashAlgorithm& hash,
                                 const Quillet::CBuffer& signature);
[[nodiscard]] bool VerifyWithMD5(Quillet::IPKAlgorithm& key, Quillet::IHashAlgorithm& hash,
                                 const Quillet::CBuffer& signature);
[[nodiscard]] bool VerifyWithSHA1(Quillet::IPKAlgorithm& key, Quillet::IHashAlgorithm& hash,
                                  const Quillet::CBuffer& signature);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
