// Request signature verification: real md5/sha1 requests, md2/md4 requests
// signed here with the library's own RSA signer, bare-digest signatures,
// refused algorithms and keys, and the re-encoded signed bytes.
#include "checker/decode_request.h"
#include "checker/signed_data.h"
#include "checker_fixtures.h"

#include "quillet/digest_info.h"
#include "quillet/md2.h"
#include "quillet/md4.h"
#include "quillet/md5.h"
#include "quillet/object_identifier.h"
#include "quillet/oids.h"
#include "quillet/rsa_signature.h"
#include "quillet/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace CheckerTest;
using namespace Kestrav::Platform::Security::Crypto::Velmora;
using Q::CASN1Element;
using Q::CBuffer;

namespace {

EPkcs10CheckResult Decode(const std::string& requestText, bool verify, SubjectValues* out = nullptr)
{
    const std::string body = PemBody(requestText);
    SubjectValues values;
    const EPkcs10CheckResult code = DecodeRequest(body.c_str(), values, nullptr, verify);
    if (out != nullptr)
        *out = values;
    return code;
}

CASN1Element SignatureAlgorithm(const char* oid)
{
    CASN1Element algorithm(Q::Asn1Tag::Sequence);
    algorithm.Append(Q::WriteObjectIdentifier(oid));
    algorithm.Append(CASN1Element(Q::Asn1Tag::Null));
    return algorithm;
}

// Signs the bytes with the 1024-bit holder key over the DigestInfo of the
// digest, or over the bare digest when digestOid is null.
template <class THash>
CBuffer Sign(const CBuffer& bytes, const char* digestOid)
{
    THash hash;
    hash.Init();
    hash.Update(bytes.GetData(), bytes.GetLength());
    CBuffer digest(hash.GetDigestSize());
    hash.Final(digest.GetMutableData());
    CBuffer data = digest;
    if (digestOid != nullptr)
        Q::BuildDigestInfo(digestOid, digest).Encode(data);

    Q::CRSASignature key(nullptr);
    EXPECT_EQ(key.ImportPrivateKey(PemBytes(ReadFixture("holder-1024.key"))), Q::pkOK);
    CBuffer signature;
    EXPECT_EQ(key.Sign(data.GetData(), data.GetLength(), signature), Q::pkOK);
    return signature;
}

// The 1024-bit full request signed anew, labelled with algorithmOid.
template <class THash>
std::string Resigned(const char* algorithmOid, const char* digestOid)
{
    const CBuffer info = InfoBytes(ReadFixture("full-sha1-1024.pem"));
    return ArmouredRequest(
        AssembleRequest(info, SignatureAlgorithm(algorithmOid), Sign<THash>(info, digestOid)));
}

} // namespace

TEST(RequestSignature, OpenSslRequests)
{
    struct Row {
        const char* fixture;
        EPkcs10CheckResult verified;
    } rows[] = {
        {"full-sha1-1024.pem", chkOK},
        {"full-md5-1024.pem", chkOK},
        {"full-sha1-2048.pem", chkOK},
        {"full-md5-2048.pem", chkOK},
        // The signature block holds the bare SHA-1 digest, no DigestInfo.
        {"bare-sha1-digest.pem", chkOK},
        // sha256WithRSAEncryption is not supported.
        {"full-sha256-1024.pem", chkBadSignature},
        // No RSA key and no RSA signature.
        {"full-ecdsa.pem", chkBadSignature},
        // A modulus over 2048 bits does not import.
        {"full-sha1-3072.pem", chkBadSignature},
        // Signed over a non-minimal info header, verified over the DER
        // re-encoding of the fields.
        {"non-minimal-info-header.pem", chkBadSignature},
    };
    for (const Row& row : rows) {
        const std::string text = ReadFixture(row.fixture);
        EXPECT_EQ(Decode(text, true), row.verified) << row.fixture;
        EXPECT_EQ(Decode(text, false), chkOK) << row.fixture;
    }
}

TEST(RequestSignature, AllFourDigestsSignedHere)
{
    using namespace Q::Oid;
    EXPECT_EQ(Decode(Resigned<Q::CMD2>(Md2WithRsaEncryption, Md2), true), chkOK);
    EXPECT_EQ(Decode(Resigned<Q::CMD4>(Md4WithRsaEncryption, Md4), true), chkOK);
    EXPECT_EQ(Decode(Resigned<Q::CMD5>(Md5WithRsaEncryption, Md5), true), chkOK);
    EXPECT_EQ(Decode(Resigned<Q::CSHA1>(Sha1WithRsaEncryption, Sha1), true), chkOK);
    // Bare digests are accepted for every algorithm.
    EXPECT_EQ(Decode(Resigned<Q::CMD2>(Md2WithRsaEncryption, nullptr), true), chkOK);
    EXPECT_EQ(Decode(Resigned<Q::CMD4>(Md4WithRsaEncryption, nullptr), true), chkOK);
    // The algorithm decides the digest.
    EXPECT_EQ(Decode(Resigned<Q::CMD2>(Md4WithRsaEncryption, Md2), true), chkBadSignature);
    EXPECT_EQ(Decode(Resigned<Q::CMD5>(Md2WithRsaEncryption, Md5), true), chkBadSignature);
    // A DigestInfo naming another digest than the algorithm's.
    EXPECT_EQ(Decode(Resigned<Q::CMD5>(Md5WithRsaEncryption, Md4), true), chkBadSignature);
    // A SHA-1 signature labelled sha256WithRSAEncryption.
    EXPECT_EQ(Decode(Resigned<Q::CSHA1>("1.2.840.113549.1.1.11", Sha1), true), chkBadSignature);
}

TEST(RequestSignature, ChangesAfterSigning)
{
    const CBuffer original = PemBytes(ReadFixture("full-sha1-1024.pem"));
    const uint8_t* begin = original.GetData();
    const uint8_t* end = begin + original.GetLength();

    // One byte of the subject: "Ann Example" becomes "Bnn Example".
    const char name[] = "Ann Example";
    const uint8_t* at = std::search(begin, end, name, name + sizeof name - 1);
    ASSERT_NE(at, end);
    CBuffer changed = original;
    changed.GetMutableData()[at - begin] = 'B';
    SubjectValues values;
    EXPECT_EQ(Decode(ArmouredRequest(changed), true), chkBadSignature);
    EXPECT_EQ(Decode(ArmouredRequest(changed), false, &values), chkOK);
    EXPECT_STREQ(values.Get(slotCommonName), "Bnn Example");

    // The unused-bit count of the signature BIT STRING is not looked at: the
    // signature is the last element, its count octet just before its bytes.
    const V::CPkcs10Request request = ParseRequest(ReadFixture("full-sha1-1024.pem"));
    const uint32_t countAt = original.GetLength() - request.signature.bytes.GetLength() - 1;
    ASSERT_EQ(original.GetData()[countAt], 0);
    changed = original;
    changed.GetMutableData()[countAt] = 5;
    EXPECT_EQ(Decode(ArmouredRequest(changed), true), chkOK);
}

TEST(VerifySignedData, Refusals)
{
    const std::string pem = ReadFixture("full-sha1-1024.pem");
    const V::CPkcs10Request request = ParseRequest(pem);
    CBuffer signedBytes;
    request.GetSignedBytes(signedBytes);
    CBuffer sha1;
    sha1.AssignString(Q::Oid::Sha1WithRsaEncryption);
    ASSERT_TRUE(VerifySignedData(sha1, signedBytes, request.signature, request.publicKey));
    // The signed bytes are exactly the info element as OpenSSL wrote it.
    EXPECT_TRUE(signedBytes == InfoBytes(pem));

    CBuffer other;
    other.AssignString("1.2.840.113549.1.1.5.1");
    EXPECT_FALSE(VerifySignedData(other, signedBytes, request.signature, request.publicKey));
    other.AssignString(Q::Oid::Md5WithRsaEncryption);
    EXPECT_FALSE(VerifySignedData(other, signedBytes, request.signature, request.publicKey));

    // The key must be a bare RSAPublicKey: the SubjectPublicKeyInfo around it
    // is refused, and so is another key.
    Q::CBitString wrapped;
    CASN1Element spki(Q::Asn1Tag::Sequence);
    spki.Append(request.publicKeyAlgorithm.Write());
    spki.Append(request.publicKey.Write());
    spki.Encode(wrapped.bytes);
    EXPECT_FALSE(VerifySignedData(sha1, signedBytes, request.signature, wrapped));
    const V::CPkcs10Request other2048 = ParseRequest(ReadFixture("full-sha1-2048.pem"));
    EXPECT_FALSE(VerifySignedData(sha1, signedBytes, request.signature, other2048.publicKey));
    Q::CBitString empty;
    EXPECT_FALSE(VerifySignedData(sha1, signedBytes, empty, request.publicKey));
}
