// Signature verification: see signed_data.h.
#include "checker/signed_data.h"

#include "checker/policy_internal.h"
#include "quillet/digest_algorithm.h"
#include "quillet/digest_info.h"
#include "quillet/ecdsa.h"
#include "quillet/hash_algorithm.h"
#include "quillet/md2.h"
#include "quillet/md4.h"
#include "quillet/md5.h"
#include "quillet/oids.h"
#include "quillet/rsa_pss.h"
#include "quillet/rsa_public_key.h"
#include "quillet/rsa_signature.h"
#include "quillet/sha1.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

namespace {

using FixedVerifier = bool (*)(IPKAlgorithm&, IHashAlgorithm&, const CBuffer&);

// Runs the row's digest over the signed bytes, then verifies with the
// DigestInfo and, failing that, with the bare digest (Final gives the same
// digest both times).
template <class THash>
bool VerifyWith(IPKAlgorithm& key, FixedVerifier verifier, const CBuffer& signedBytes,
                const CBuffer& signature)
{
    THash hash;
    hash.Init();
    hash.Update(signedBytes.GetData(), signedBytes.GetLength());
    // Tries the DigestInfo form through the row's verifier first, then falls back to the bare
    // digest by passing a null identifier.
    if (verifier(key, hash, signature))
        return true;
    return VerifyDigestSignature(key, hash, signature, nullptr);
}

} // namespace

bool VerifyDigestSignature(IPKAlgorithm& key, IHashAlgorithm& hash, const CBuffer& signature,
                           const char* hashOid)
{
    // The buffer takes its size from the hash itself, so Final writes exactly one digest into it.
    CBuffer digest(hash.GetDigestSize());
    hash.Final(digest.GetMutableData());
    CBuffer data;
    // With an identifier, the key compares the signature block against the DER DigestInfo; without
    // one, against the raw digest bytes.
    if (hashOid != nullptr)
        BuildDigestInfo(hashOid, digest).Encode(data);
    else
        data = digest;
    // Any result other than pkOK counts as failure.
    return key.Verify(data.GetData(), data.GetLength(), signature.GetData(),
                      signature.GetLength()) == pkOK;
}

bool VerifyWithMD2(IPKAlgorithm& key, IHashAlgorithm& hash, const CBuffer& signature)
{
    return VerifyDigestSignature(key, hash, signature, kDigestOid<CMD2>);
}

bool VerifyWithMD4(IPKAlgorithm& key, IHashAlgorithm& hash, const CBuffer& signature)
{
    return VerifyDigestSignature(key, hash, signature, kDigestOid<CMD4>);
}

bool VerifyWithMD5(IPKAlgorithm& key, IHashAlgorithm& hash, const CBuffer& signature)
{
    return VerifyDigestSignature(key, hash, signature, kDigestOid<CMD5>);
}

bool VerifyWithSHA1(IPKAlgorithm& key, IHashAlgorithm& hash, const CBuffer& signature)
{
    return VerifyDigestSignature(key, hash, signature, kDigestOid<CSHA1>);
}

bool VerifySignedData(const CBuffer& algorithm, const CBuffer& signedBytes,
                      const CBitString& signature, const CBitString& publicKey)
{
    CRSASignature key(nullptr);
    // A key that does not import ends the check before the algorithm is even looked at.
    if (key.ImportPublicKey(publicKey.bytes) != pkOK)
        return false;
    const CBuffer& sig = signature.bytes;
    // Matched by the dotted text alone; no parameters are read, and any identifier outside these
    // four reaches the final false.
    if (algorithm.EqualsString(Oid::Md2WithRsaEncryption))
        return VerifyWith<CMD2>(key, VerifyWithMD2, signedBytes, sig);
    if (algorithm.EqualsString(Oid::Md4WithRsaEncryption))
        return VerifyWith<CMD4>(key, VerifyWithMD4, signedBytes, sig);
    if (algorithm.EqualsString(Oid::Md5WithRsaEncryption))
        return VerifyWith<CMD5>(key, VerifyWithMD5, signedBytes, sig);
    if (algorithm.EqualsString(Oid::Sha1WithRsaEncryption))
        return VerifyWith<CSHA1>(key, VerifyWithSHA1, signedBytes, sig);
    return false;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

namespace {

// Shared by the classic end of the policy path and the final verification failure, so both give
// the same sentence.
constexpr const char* kDoesNotVerify =
    "the signature does not verify (the request was changed after signing, or signed with another "
    "key)";

// md2/md4/md5/sha1 with an RSA key too wide for the classic path.
bool VerifyLegacyWide(EDigestAlgorithm digestAlgorithm, const CBuffer& signedBytes,
                      const CBuffer& signature, const CBitString& publicKey)
{
    // Reached only for the md2/md4/md5/sha1 kind, after VerifySignedData failed and the policy
    // checks and the pairing check passed; it imports through CRSAPublicKey instead of the classic
    // key reader.
    CRSAPublicKey key;
    if (key.Import(publicKey.bytes) != pkOK)
        return false;
    CBuffer digest(DigestAlgorithmSize(digestAlgorithm));
    ComputeDigest(digestAlgorithm, signedBytes.GetData(), signedBytes.GetLength(),
                  digest.GetMutableData());
    CBuffer info;
    BuildDigestInfo(DigestAlgorithmOid(digestAlgorithm), digest).Encode(info);
    // Tries the same two block forms as the classic path, DigestInfo first and then the bare
    // digest.
    if (key.VerifyPkcs1(info.GetData(), info.GetLength(), signature.GetData(),
                        signature.GetLength()) == pkOK)
        return true;
    return key.VerifyPkcs1(digest.GetData(), digest.GetLength(), signature.GetData(),
                           signature.GetLength()) == pkOK;
}

bool VerifyRsa(const CAlgorithmIdentifier& signatureAlgorithm, const CBuffer& signedBytes,
               const CBuffer& signature, const CBitString& publicKey)
{
    CRSAPublicKey key;
    if (key.Import(publicKey.bytes) != pkOK)
        return false;
    // The digest argument receives a value from VerifySignature that is not read afterwards; the
    // hash is taken from signatureAlgorithm, including PSS parameters.
    EDigestAlgorithm digest = EDigestAlgorithm::sha256;
    return key.VerifySignature(signatureAlgorithm, signedBytes.GetData(), signedBytes.GetLength(),
                               signature.GetData(), signature.GetLength(), digest) == pkOK;
}

bool VerifyEcdsa(EDigestAlgorithm digestAlgorithm, const CBuffer& signedBytes,
                 const CBuffer& signature, const CAlgorithmIdentifier& keyAlgorithm,
                 const CBitString& publicKey)
{
    CEcPublicKey key;
    // A key that ReadEcKey cannot read, such as one on a curve it does not accept, fails
    // verification here.
    if (!ReadEcKey(keyAlgorithm, publicKey, key))
        return false;
    // The digest is the one ClassifySignature named for the signature identifier, computed over
    // all the signed bytes at once.
    CBuffer digest(DigestAlgorithmSize(digestAlgorithm));
    ComputeDigest(digestAlgorithm, signedBytes.GetData(), signedBytes.GetLength(),
                  digest.GetMutableData());
    return key.Verify(digest.GetData(), digest.GetLength(), signature.GetData(),
                      signature.GetLength()) == pkOK;
}

// Why the algorithm, accepted on its own, does not fit the key, accepted on
// its own; empty when it does.
std::string PairingProblem(ESignatureKind kind, const CAlgorithmIdentifier& signatureAlgorithm,
                           const CAlgorithmIdentifier& keyAlgorithm)
{
    // Used only in the refusal texts below.
    const std::string name = SignatureAlgorithmName(signatureAlgorithm.algorithm);
    const bool ecKey = keyAlgorithm.algorithm.EqualsString(Oid::EcPublicKey);
    const bool pssKey = keyAlgorithm.algorithm.EqualsString(Oid::RsassaPss);
    switch (kind) {
    case sigLegacyRsa:
        // Only an EC key is refused for these algorithms; any other key goes on and fails later if
        // it does not import as RSA.
        if (ecKey)
            return "signature algorithm " + name + " needs an RSA key; the key is EC";
        return {};
    case sigRsaSha2:
        // Tested before IsRsaKeyAlgorithm because that also accepts id-RSASSA-PSS keys, and such a
        // key must not pass with a PKCS#1 v1.5 algorithm.
        if (pssKey)
            return "an RSA-PSS key verifies RSASSA-PSS signatures only; the signature algorithm "
                   "is " +
                name;
        if (!IsRsaKeyAlgorithm(keyAlgorithm))
            return "signature algorithm " + name + " needs an RSA key; the key is " +
                KeyTypeWord(keyAlgorithm);
        return {};
    case sigRsaPss: {
        if (!IsRsaKeyAlgorithm(keyAlgorithm))
            return "signature algorithm " + name + " needs an RSA key; the key is " +
                KeyTypeWord(keyAlgorithm);
        bool restricted = false;
        SRsaPssParameters required;
        SRsaPssParameters given;
        // Only a key whose parameters are present sets requirements; otherwise the signature's PSS
        // parameters are not compared here.
        if (!ReadPssKeyParameters(keyAlgorithm, restricted, required) || !restricted)
            return {};
        (void)ReadRsaPssParameters(signatureAlgorithm.parameters, given);
        // For example, if the key requires a 32-byte salt, a signature with a 20-byte salt is
        // refused and one with 48 bytes passes, provided both hashes match.
        if (given.hash != required.hash || given.mgfHash != required.mgfHash ||
            given.saltLength < required.saltLength)
            return "the RSASSA-PSS parameters differ from those the RSA-PSS key requires (the "
                   "same hash and MGF1 hash, a salt of at least " +
                std::to_string(required.saltLength) + " bytes)";
        return {};
    }
    case sigEcdsa:
        if (!ecKey)
            return "signature algorithm " + name + " needs an EC key; the key is " +
                KeyTypeWord(keyAlgorithm);
        return {};
    // No pairing text here; an unknown kind ends in the verification switch with verified false.
    case sigUnknown: break;
    }
    return {};
}

} // namespace

bool VerifySignedDataUnderPolicy(EAlgorithmPolicy policy,
                                 const CAlgorithmIdentifier& signatureAlgorithm,
                                 const CBuffer& signedBytes, const CBitString& signature,
                                 const CAlgorithmIdentifier& keyAlgorithm,
                                 const CBitString& publicKey, std::string* refusal)
{
    // ClassifySignature overwrites this with the digest the identifier names; for RSASSA-PSS the
    // value is not used.
    EDigestAlgorithm digest = EDigestAlgorithm::sha256;
    const ESignatureKind kind = ClassifySignature(signatureAlgorithm, digest);
    // Classic, and the classic algorithms under modern, decide as they
    // always have; a refusal under modern goes on to the wider keys.
    if (policy == policyClassic || (policy == policyModern && kind == sigLegacyRsa)) {
        // Success returns at once; a failure falls through, so the policy checks below can name
        // the reason.
        if (VerifySignedData(signatureAlgorithm.algorithm, signedBytes, signature, publicKey))
            return true;
    }

    // Both problems are computed before either is appended, so a refused algorithm and a refused
    // key are both reported.
    const std::string algorithmProblem = SignatureAlgorithmProblem(policy, signatureAlgorithm);
    const std::string keyProblem = PublicKeyProblem(policy, keyAlgorithm, publicKey);
    if (!algorithmProblem.empty() || !keyProblem.empty()) {
        AppendReason(refusal, algorithmProblem);
        AppendReason(refusal, keyProblem);
        return false;
    }
    // Under classic, the algorithm and key were acceptable, so the failed VerifySignedData above
    // can only mean the signature does not match.
    if (policy == policyClassic) {
        AppendReason(refusal, kDoesNotVerify);
        return false;
    }
    // The pairing check runs only for non-classic policies, after each half was accepted on its
    // own.
    const std::string pairing = PairingProblem(kind, signatureAlgorithm, keyAlgorithm);
    if (!pairing.empty()) {
        AppendReason(refusal, pairing);
        return false;
    }

    bool verified = false;
    // Each kind goes to its own verifier; sigLegacyRsa here means the classic attempt already
    // failed.
    switch (kind) {
    case sigLegacyRsa:
        verified = VerifyLegacyWide(digest, signedBytes, signature.bytes, publicKey);
        break;
    case sigRsaSha2:
    case sigRsaPss:
        verified = VerifyRsa(signatureAlgorithm, signedBytes, signature.bytes, publicKey);
        break;
    case sigEcdsa:
        verified = VerifyEcdsa(digest, signedBytes, signature.bytes, keyAlgorithm, publicKey);
        break;
    case sigUnknown: break;
    }
    // One sentence for every kind, whichever verifier failed.
    if (!verified)
        AppendReason(refusal, kDoesNotVerify);
    return verified;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
