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

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"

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
