// What the policy checks and the verification share: the kind of a
// signature algorithm, its name, and the readers of the keys.
#pragma once

#include "quillet/algorithm_identifier.h"
#include "quillet/asn1_element.h"
#include "quillet/digest_algorithm.h"
#include "quillet/ecdsa.h"
#include "quillet/rsa_pss.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

enum ESignatureKind {
    sigUnknown,
    sigLegacyRsa, // md2/md4/md5/sha1WithRSAEncryption
    sigRsaSha2,   // sha224/256/384/512WithRSAEncryption
    sigRsaPss,    // id-RSASSA-PSS (digest from its parameters)
    sigEcdsa,     // ecdsa-with-SHA224/256/384/512
};

// The kind of the signature algorithm by its identifier alone, and the
// digest it names (for RSASSA-PSS a placeholder: the parameters name it).
ESignatureKind ClassifySignature(const Quillet::CAlgorithmIdentifier& algorithm,
                                 Quillet::EDigestAlgorithm& digest) noexcept;
// "sha256WithRSAEncryption", or "an algorithm with the identifier 1.2.3".
std::string SignatureAlgorithmName(const Quillet::CBuffer& oid);
// "RSA", "EC", ..., or the identifier's text.
std::string KeyTypeWord(const Quillet::CAlgorithmIdentifier& keyAlgorithm);
// rsaEncryption or id-RSASSA-PSS.
bool IsRsaKeyAlgorithm(const Quillet::CAlgorithmIdentifier& keyAlgorithm) noexcept;
// restricted: the key is id-RSASSA-PSS with parameters, then read into
// parameters; false when those parameters do not read.
bool ReadPssKeyParameters(const Quillet::CAlgorithmIdentifier& keyAlgorithm, bool& restricted,
                          Quillet::SRsaPssParameters& parameters);
// The EC key of a SubjectPublicKeyInfo made of the two parts.
bool ReadEcKey(const Quillet::CAlgorithmIdentifier& keyAlgorithm,
               const Quillet::CBitString& publicKey, Quillet::CEcPublicKey& key);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
