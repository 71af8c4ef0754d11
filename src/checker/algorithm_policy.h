// The algorithm policies of the request checks: which signature algorithms
// and which public keys a check accepts, and the words that say why a
// signature or a key is refused.
//
//   classic  md2/md4/md5/sha1WithRSAEncryption with RSA keys of at most 2048
//            bits; the key's algorithm identifier is not consulted.
//   modern   classic, and sha224/256/384/512WithRSAEncryption, RSASSA-PSS
//            with SHA-2 (hash and MGF1) and ECDSA with SHA-2 on P-256 and
//            P-384; RSA keys of up to 8192 bits for every RSA algorithm.
//   strict   the algorithms modern adds, nothing else: md2/md4/md5/sha1
//            are refused.
#pragma once

#include "quillet/algorithm_identifier.h"
#include "quillet/asn1_element.h"

#include <cstdint>
#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

enum EAlgorithmPolicy : int32_t {
    policyClassic = 0,
    policyModern = 1,
    policyStrict = 2,
};

inline constexpr bool IsAlgorithmPolicy(int32_t value) noexcept
{
    return value >= policyClassic && value <= policyStrict;
}

// "classic", "modern", "strict"; null for a value outside the enumeration.
const char* AlgorithmPolicyName(EAlgorithmPolicy policy) noexcept;
// The policy of a name; false, out unchanged, for any other text.
[[nodiscard]] bool AlgorithmPolicyFromName(const char* name, EAlgorithmPolicy& out) noexcept;

// Why the policy refuses the signature algorithm (its identifier and
// parameters); empty when it accepts it. E.g. "signature algorithm
// sha256WithRSAEncryption is not accepted (accepted: md2, md4, md5, sha1
// with RSA)".
std::string SignatureAlgorithmProblem(EAlgorithmPolicy policy,
                                      const Quillet::CAlgorithmIdentifier& algorithm);

// Why the policy can verify nothing with the subject public key (its
// algorithm identifier and BIT STRING); empty when some accepted algorithm
// can use it. E.g. "EC keys are not accepted (only RSA keys of at most 2048
// bits)" or "RSA key of 4096 bits; at most 2048 are accepted".
std::string PublicKeyProblem(EAlgorithmPolicy policy,
                             const Quillet::CAlgorithmIdentifier& keyAlgorithm,
                             const Quillet::CBitString& publicKey);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
