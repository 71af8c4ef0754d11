// Algorithm policies: see algorithm_policy.h.
#include "checker/algorithm_policy.h"

#include "checker/policy_internal.h"
#include "quillet/ecdsa.h"
#include "quillet/object_identifier.h"
#include "quillet/oids.h"
#include "quillet/rsa_base.h"
#include "quillet/rsa_pss.h"
#include "quillet/rsa_public_key.h"
#include "quillet/rsa_signature.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

namespace {

// Pairs an identifier's dotted text with the name shown in messages.
struct OidName {
    const char* oid;
    const char* name;
};

// Used only to name algorithms in messages, so it also holds algorithms that no policy accepts; a
// refusal can then name them rather than print the dotted text.
constexpr OidName kSignatureNames[] = {
    {"1.2.840.113549.1.1.2", "md2WithRSAEncryption"},
    {"1.2.840.113549.1.1.3", "md4WithRSAEncryption"},
    {"1.2.840.113549.1.1.4", "md5WithRSAEncryption"},
    {"1.2.840.113549.1.1.5", "sha1WithRSAEncryption"},
    {"1.2.840.113549.1.1.10", "RSASSA-PSS"},
    {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"},
    {"1.2.840.113549.1.1.12", "sha384WithRSAEncryption"},
    {"1.2.840.113549.1.1.13", "sha512WithRSAEncryption"},
    {"1.2.840.113549.1.1.14", "sha224WithRSAEncryption"},
    {"1.2.840.10045.4.1", "ecdsa-with-SHA1"},
    {"1.2.840.10045.4.3.1", "ecdsa-with-SHA224"},
    {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"},
    {"1.2.840.10045.4.3.3", "ecdsa-with-SHA384"},
    {"1.2.840.10045.4.3.4", "ecdsa-with-SHA512"},
    {"1.2.840.10040.4.3", "dsa-with-SHA1"},
    {"2.16.840.1.101.3.4.3.2", "dsa-with-SHA256"},
    {"1.3.101.112", "Ed25519"},
    {"1.3.101.113", "Ed448"},
};

// Key-algorithm names for KeyTypeName; an identifier missing here is shown as its dotted text.
constexpr OidName kKeyNames[] = {
    {"1.2.840.113549.1.1.1", "RSA"}, {"1.2.840.113549.1.1.10", "RSA-PSS"},
    {"1.2.840.10045.2.1", "EC"},     {"1.2.840.10040.4.1", "DSA"},
    {"1.3.101.112", "Ed25519"},      {"1.3.101.113", "Ed448"},
    {"1.2.840.10046.2.1", "DH"},
};

// Curve names for CurveName; the check against accepted curves is done by name, in
// PublicKeyProblem.
constexpr OidName kCurveNames[] = {
    {"1.2.840.10045.3.1.7", "prime256v1"},
    {"1.3.132.0.34", "secp384r1"},
    {"1.3.132.0.35", "secp521r1"},
    {"1.3.132.0.10", "secp256k1"},
    {"1.3.36.3.3.2.8.1.1.7", "brainpoolP256r1"},
};

// Linear scan with exact string comparison; null when no entry matches, and each caller then falls
// back to the dotted text.
template <std::size_t N>
const char* Lookup(const OidName (&table)[N], const std::string& oid) noexcept
{
    for (const OidName& entry : table) {
        if (oid == entry.oid)
            return entry.name;
    }
    return nullptr;
}

struct SignatureRow {
    const char* oid;
    ESignatureKind kind;
    EDigestAlgorithm digest;
};

// Decides what a signature identifier means for the policies. ECDSA with SHA-1, DSA, Ed25519 and
// Ed448 have no row and classify as sigUnknown. For RSASSA-PSS the hashes that
// SignatureAlgorithmProblem checks come from the parameters, not from this row.
constexpr SignatureRow kSignatureRows[] = {
    {Oid::Md2WithRsaEncryption, sigLegacyRsa, EDigestAlgorithm::md2},
    {Oid::Md4WithRsaEncryption, sigLegacyRsa, EDigestAlgorithm::md4},
    {Oid::Md5WithRsaEncryption, sigLegacyRsa, EDigestAlgorithm::md5},
    {Oid::Sha1WithRsaEncryption, sigLegacyRsa, EDigestAlgorithm::sha1},
    {Oid::Sha224WithRsaEncryption, sigRsaSha2, EDigestAlgorithm::sha224},
    {Oid::Sha256WithRsaEncryption, sigRsaSha2, EDigestAlgorithm::sha256},
    {Oid::Sha384WithRsaEncryption, sigRsaSha2, EDigestAlgorithm::sha384},
    {Oid::Sha512WithRsaEncryption, sigRsaSha2, EDigestAlgorithm::sha512},
    {Oid::RsassaPss, sigRsaPss, EDigestAlgorithm::sha256},
    {Oid::EcdsaWithSha224, sigEcdsa, EDigestAlgorithm::sha224},
    {Oid::EcdsaWithSha256, sigEcdsa, EDigestAlgorithm::sha256},
    {Oid::EcdsaWithSha384, sigEcdsa, EDigestAlgorithm::sha384},
    {Oid::EcdsaWithSha512, sigEcdsa, EDigestAlgorithm::sha512},
};

// Text for the "accepted:" part of a refusal. Strict, and any value outside the enumeration, leave
// the switch and reach the final return.
const char* AcceptedSignatures(EAlgorithmPolicy policy) noexcept
{
    switch (policy) {
    case policyClassic: return "md2, md4, md5, sha1 with RSA";
    case policyModern:
        return "md2, md4, md5, sha1, sha224, sha256, sha384, sha512 with RSA; RSASSA-PSS with "
               "SHA-2; ECDSA with SHA-2 on prime256v1 and secp384r1";
    case policyStrict: break;
    }
    return "sha224, sha256, sha384, sha512 with RSA; RSASSA-PSS with SHA-2; ECDSA with SHA-2 on "
           "prime256v1 and secp384r1";
}

// True only for the four SHA-2 digests; used to check both PSS hashes.
bool IsSha2(EDigestAlgorithm digest) noexcept
{
    return digest == EDigestAlgorithm::sha224 || digest == EDigestAlgorithm::sha256 ||
        digest == EDigestAlgorithm::sha384 || digest == EDigestAlgorithm::sha512;
}

// Absent, or an empty NULL.
bool NoParameters(const CAlgorithmIdentifier& algorithm) noexcept
{
    // True when parameters are absent, or are a NULL element with empty content.
    return !algorithm.hasParameters ||
        (algorithm.parameters.tag == Asn1Tag::Null &&
         algorithm.parameters.content.GetLength() == 0);
}

// Bits of the modulus when the key's bytes look like an RSAPublicKey (a
// SEQUENCE of two members, the first an INTEGER with a non-zero magnitude);
// 0 otherwise.
uint32_t RsaModulusBits(const CBitString& key)
{
    // Decode failure, a tag other than SEQUENCE, or a child count other than two all give 0.
    CASN1Element rsaKey;
    if (!rsaKey.Decode(key.bytes) || rsaKey.tag != Asn1Tag::Sequence || rsaKey.GetChildCount() != 2)
        return 0;
    const CASN1Element modulus = rsaKey.GetChild(0);
    const uint8_t* p = modulus.content.GetData();
    uint32_t n = modulus.content.GetLength();
    // Leading zero bytes are skipped before counting. E.g. content 00 followed by 256 bytes
    // starting 0x80 leaves n = 256, top = 8 and 8 * 255 + 8 = 2048 bits.
    while (n > 0 && *p == 0)
        ++p, --n;
    // An INTEGER made only of zero bytes leaves n = 0 and counts as no key.
    if (modulus.tag != Asn1Tag::Integer || n == 0)
        return 0;
    uint32_t top = 0;
    // top becomes the position of the highest set bit of the first non-zero byte, from 1 to 8.
    for (uint8_t b = *p; b != 0; b >>= 1)
        ++top;
    return 8 * (n - 1) + top;
}

// Shows the known name, or the dotted identifier when the table has none.
std::string KeyTypeName(const CAlgorithmIdentifier& keyAlgorithm)
{
    const std::string oid = keyAlgorithm.algorithm.GetString();
    const char* name = Lookup(kKeyNames, oid);
    return name != nullptr ? name : oid;
}

// Empty when parameters are absent or are not an object identifier; an unlisted curve is shown as
// its dotted text.
std::string CurveName(const CAlgorithmIdentifier& keyAlgorithm)
{
    CBuffer curve;
    if (!keyAlgorithm.hasParameters || !ReadObjectIdentifier(keyAlgorithm.parameters, curve))
        return {};
    const char* name = Lookup(kCurveNames, curve.GetString());
    return name != nullptr ? name : curve.GetString();
}

// The classic reading: RSA keys of at most 2048 bits, whatever the
// identifier says.
std::string ClassicKeyProblem(const CAlgorithmIdentifier& keyAlgorithm, const CBitString& key)
{
    // Any bytes the CRSASignature reader imports are accepted, whatever algorithm identifier they
    // come with; the rest of the function only explains a refusal.
    CRSASignature rsa(nullptr);
    if (rsa.ImportPublicKey(key.bytes) == pkOK)
        return {};
    // A nonzero size that is not above the maximum gets the range message; 0 means the bytes are
    // not an RSAPublicKey, and the key type's name is shown instead.
    const uint32_t bits = RsaModulusBits(key);
    const std::string limit = std::to_string(CRSABase::kMaxKeyBits);
    if (bits > CRSABase::kMaxKeyBits)
        return "RSA key of " + std::to_string(bits) + " bits; at most " + limit + " are accepted";
    if (bits != 0)
        return "RSA key of " + std::to_string(bits) +
            " bits is not accepted (accepted: " + std::to_string(CRSABase::kMinKeyBits) + " to " +
            limit + " bits)";
    return KeyTypeName(keyAlgorithm) + " keys are not accepted (only RSA keys of at most " + limit +
        " bits)";
}

} // namespace

// Maps each enumerator to its name; a value outside the enumeration falls through to null.
const char* AlgorithmPolicyName(EAlgorithmPolicy policy) noexcept
{
    switch (policy) {
    case policyClassic: return "classic";
    case policyModern: return "modern";
    case policyStrict: return "strict";
    }
    return nullptr;
}

bool AlgorithmPolicyFromName(const char* name, EAlgorithmPolicy& out) noexcept
{
    if (name == nullptr)
        return false;
    // Exact, case-sensitive match against each policy's name; "Modern" is refused.
    for (EAlgorithmPolicy policy : {policyClassic, policyModern, policyStrict}) {
        if (std::strcmp(name, AlgorithmPolicyName(policy)) == 0) {
            out = policy;
            return true;
        }
    }
    return false;
}

// The first row whose identifier matches sets digest and gives the kind; for sigUnknown, digest is
// left as the caller set it.
ESignatureKind ClassifySignature(const CAlgorithmIdentifier& algorithm,
                                 EDigestAlgorithm& digest) noexcept
{
    for (const SignatureRow& row : kSignatureRows) {
        if (algorithm.algorithm.EqualsString(row.oid)) {
            digest = row.digest;
            return row.kind;
        }
    }
    return sigUnknown;
}

// Falls back to "an algorithm with the identifier" and the dotted text when the name table has no
// entry.
std::string SignatureAlgorithmName(const CBuffer& oid)
{
    const std::string text = oid.GetString();
    const char* name = Lookup(kSignatureNames, text);
    return name != nullptr ? std::string(name) : "an algorithm with the identifier " + text;
}

// True for rsaEncryption or id-RSASSA-PSS; strict uses it to refuse RSA bytes that come under any
// other identifier.
bool IsRsaKeyAlgorithm(const CAlgorithmIdentifier& keyAlgorithm) noexcept
{
    return keyAlgorithm.algorithm.EqualsString(Oid::RsaEncryption) ||
        keyAlgorithm.algorithm.EqualsString(Oid::RsassaPss);
}

// restricted turns true only for an id-RSASSA-PSS key that carries parameters, and only then are
// the parameters read. Every other key returns true and leaves parameters untouched.
bool ReadPssKeyParameters(const CAlgorithmIdentifier& keyAlgorithm, bool& restricted,
                          SRsaPssParameters& parameters)
{
    restricted = false;
    if (!keyAlgorithm.algorithm.EqualsString(Oid::RsassaPss) || !keyAlgorithm.hasParameters)
        return true;
    restricted = true;
    return ReadRsaPssParameters(keyAlgorithm.parameters, parameters);
}

std::string KeyTypeWord(const CAlgorithmIdentifier& keyAlgorithm)
{
    return KeyTypeName(keyAlgorithm);
}

std::string SignatureAlgorithmProblem(EAlgorithmPolicy policy,
                                      const CAlgorithmIdentifier& algorithm)
{
    EDigestAlgorithm digest = EDigestAlgorithm::sha256;
    const ESignatureKind kind = ClassifySignature(algorithm, digest);
    const std::string name = SignatureAlgorithmName(algorithm.algorithm);
    // Classic accepts only md2/md4/md5/sha1 with RSA and does not look at their parameters.
    if (policy == policyClassic) {
        if (kind == sigLegacyRsa)
            return {};
        return "signature algorithm " + name +
            " is not accepted (accepted: " + AcceptedSignatures(policy) + ")";
    }
    // Modern keeps the legacy RSA algorithms; strict refuses them, and both refuse anything that
    // has no row.
    if (kind == sigUnknown || (kind == sigLegacyRsa && policy == policyStrict))
        return "signature algorithm " + name + " is not accepted by the " +
            AlgorithmPolicyName(policy) + " policy (accepted: " + AcceptedSignatures(policy) + ")";
    // PSS must carry parameters that can be read, with both the hash and the MGF1 hash in SHA-2;
    // its parameters are not held to the NULL rule below.
    if (kind == sigRsaPss) {
        SRsaPssParameters parameters;
        if (!algorithm.hasParameters || !ReadRsaPssParameters(algorithm.parameters, parameters) ||
            !IsSha2(parameters.hash) || !IsSha2(parameters.mgfHash))
            return "the RSASSA-PSS parameters are not accepted (the hash and the MGF1 hash must be "
                   "SHA-224, SHA-256, SHA-384 or SHA-512, the trailer field 1)";
        return {};
    }
    // Legacy RSA skips the parameter check under modern too; SHA-2 RSA and ECDSA must have absent
    // or NULL parameters.
    if (kind != sigLegacyRsa && !NoParameters(algorithm))
        return "signature algorithm " + name +
            " carries parameters it does not take (only absent or NULL parameters are accepted)";
    return {};
}

std::string PublicKeyProblem(EAlgorithmPolicy policy, const CAlgorithmIdentifier& keyAlgorithm,
                             const CBitString& publicKey)
{
    // Classic never reaches the EC or PSS handling below: it has its own RSA-only reading.
    if (policy == policyClassic)
        return ClassicKeyProblem(keyAlgorithm, publicKey);

    const std::string accepted = " (only RSA keys of at most " +
        std::to_string(CRSAPublicKey::kMaxKeyBits) +
        " bits and EC keys on prime256v1 and secp384r1)";
    // A key that ReadEcKey accepts is enough; the rest of this branch only picks the message,
    // first from the missing curve, then from an unaccepted curve, and last from a bad point.
    if (keyAlgorithm.algorithm.EqualsString(Oid::EcPublicKey)) {
        CEcPublicKey key;
        if (ReadEcKey(keyAlgorithm, publicKey, key))
            return {};
        const std::string curve = CurveName(keyAlgorithm);
        if (curve.empty())
            return "EC key without a named curve is not accepted (accepted: prime256v1, "
                   "secp384r1)";
        if (curve != "prime256v1" && curve != "secp384r1")
            return "EC key on curve " + curve +
                " is not accepted (accepted: prime256v1, secp384r1)";
        return "EC key on curve " + curve + " is not a valid point of the curve";
    }

    // Under modern an RSAPublicKey is taken whatever its identifier says, as
    // classic takes it; strict wants rsaEncryption or id-RSASSA-PSS.
    if (policy == policyStrict && !IsRsaKeyAlgorithm(keyAlgorithm))
        return KeyTypeName(keyAlgorithm) + " keys are not accepted" + accepted;
    bool restricted = false;
    SRsaPssParameters pss;
    // PSS key parameters are read before the key bytes; a key with parameters that cannot be read
    // is refused even when its modulus is fine.
    if (!ReadPssKeyParameters(keyAlgorithm, restricted, pss))
        return "the RSA-PSS key's parameters are not accepted (the hash and the MGF1 hash must be "
               "SHA-1 or SHA-2, the trailer field 1)";
    // The CRSAPublicKey reader is tried first. Modern then also tries the CRSASignature reader, so
    // a key that classic accepts is still accepted; strict gets no such fallback.
    CRSAPublicKey wide;
    if (wide.Import(publicKey.bytes) == pkOK)
        return {};
    if (policy == policyModern) {
        CRSASignature rsa(nullptr);
        if (rsa.ImportPublicKey(publicKey.bytes) == pkOK)
            return {};
    }
    // The size only chooses the message: above the maximum, some other RSA fault, or not RSA at
    // all (0 bits).
    const uint32_t bits = RsaModulusBits(publicKey);
    if (bits > CRSAPublicKey::kMaxKeyBits)
        return "RSA key of " + std::to_string(bits) + " bits; at most " +
            std::to_string(CRSAPublicKey::kMaxKeyBits) + " are accepted";
    if (bits != 0)
        return "RSA key of " + std::to_string(bits) +
            " bits is not a valid RSA public key (the modulus must be odd and the exponent "
            "between 1 and the modulus)";
    return KeyTypeName(keyAlgorithm) + " keys are not accepted" + accepted;
}

// Rebuilds a SubjectPublicKeyInfo SEQUENCE from the identifier and the BIT STRING, so the EC key
// reader parses the same structure it would get from a certificate.
bool ReadEcKey(const CAlgorithmIdentifier& keyAlgorithm, const CBitString& publicKey,
               CEcPublicKey& key)
{
    CASN1Element spki(Asn1Tag::Sequence);
    spki.Append(keyAlgorithm.Write());
    spki.Append(publicKey.Write());
    return key.ReadSubjectPublicKeyInfo(spki);
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
