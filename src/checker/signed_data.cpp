// Signature verification: see signed_data.h.
#include "checker/signed_data.h"

#include "quillet/digest_info.h"
#include "quillet/hash_algorithm.h"
#include "quillet/md2.h"
#include "quillet/md4.h"
#include "quillet/md5.h"
#include "quillet/oids.h"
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
    if (verifier(key, hash, signature))
        return true;
    return VerifyDigestSignature(key, hash, signature, nullptr);
}

} // namespace

bool VerifyDigestSignature(IPKAlgorithm& key, IHashAlgorithm& hash, const CBuffer& signature,
                           const char* hashOid)
{
    CBuffer digest(hash.GetDigestSize());
    hash.Final(digest.GetMutableData());
    CBuffer data;
    if (hashOid != nullptr)
        BuildDigestInfo(hashOid, digest).Encode(data);
    else
        data = digest;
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
    if (key.ImportPublicKey(publicKey.bytes) != pkOK)
        return false;
    const CBuffer& sig = signature.bytes;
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
