// The published PKCS#1 example vectors: 300 SHA-1 signatures over 15 keys
// (1024 to 2048 bits, including 1025..1031-bit moduli) that Verify accepts
// and Sign reproduces byte for byte, and 60 OAEP cases that Decrypt opens
// and that Encrypt reproduces when the generator hands out the listed seed.
#include "quillet/digest_info.h"
#include "quillet/rsa_oaep.h"
#include "quillet/rsa_signature.h"
#include "quillet/sha1.h"

#include "support/montgomery_paths.h"
#include "support/rsa_test_support.h"
#include "support/vector_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using namespace VelmoraTest;

// All vector files used here sit in the pkcs1 subdirectory of the vector directory.
std::string Pkcs1Path(const char* name) { return VectorPath(std::string("pkcs1/") + name); }

// Holds the eight RSAPrivateKey integers as unsigned big-endian bytes, in the order PrivateKeyDer
// takes them.
struct KeyNumbers {
    Bytes n, e, d, p, q, dP, dQ, qInv;
};

// The vector signatures are PKCS#1 v1.5 over this DigestInfo of the SHA-1 digest, so Verify and
// Sign are given the DigestInfo rather than the message.
Bytes Sha1DigestInfo(const Bytes& message)
{
    CSHA1 sha1;
    sha1.Init();
    sha1.Update(message.data(), static_cast<uint32_t>(message.size()));
    uint8_t digest[20];
    sha1.Final(digest);
    CBuffer der;
    BuildDigestInfo(kDigestOid<CSHA1>, digest, 20).Encode(der);
    return ToBytes(der);
}

void CheckSignaturesVerifyAndSignReproduces()
{
    // LoadLabelledHex yields each labelled hex value with its source line, in file order. The loop
    // below acts on each label in turn, building up a key and then checking each signature.
    const auto items = LoadLabelledHex(Pkcs1Path("pkcs1v15sign-vectors.txt"));
    // Per key: Modulus, Exponent (public half), then Modulus, Public
    // exponent, Exponent (d), Prime 1, Prime 2, Prime exponent 1, Prime
    // exponent 2, Coefficient; then 20 pairs of message and signature.
    KeyNumbers key;
    std::map<std::string, int> seen;
    CRSASignature signer;
    int keys = 0;
    int signatures = 0;
    Bytes message;
    for (const LabelledHex& item : items) {
        const std::string& label = item.label;
        if (label == "Modulus") {
            key.n = item.bytes;
        } else if (label == "Public exponent") {
            key.e = item.bytes;
        } else if (label == "Exponent") {
            key.d = item.bytes; // the public one comes first and is replaced
            // Trace for one key: Modulus sets n. The first Exponent sets d and, since e is still
            // empty, e as well. Then Modulus repeats n, Public exponent overwrites e, and the
            // second Exponent overwrites d, which leaves both correct.
            if (key.e.empty())
                key.e = item.bytes;
        } else if (label == "Prime 1") {
            key.p = item.bytes;
        } else if (label == "Prime 2") {
            key.q = item.bytes;
        } else if (label == "Prime exponent 1") {
            key.dP = item.bytes;
        } else if (label == "Prime exponent 2") {
            key.dQ = item.bytes;
        } else if (label == "Coefficient") {
            // Coefficient is the last number of a key, so the key is imported here. An ASSERT
            // inside this void function ends the check.
            key.qInv = item.bytes;
            ASSERT_EQ(signer.ImportPublicKey(PublicKeyDer(key.n, key.e)), pkOK)
                << "line " << item.line;
            ASSERT_EQ(signer.ImportPrivateKey(PrivateKeyDer(key.n, key.e, key.d, key.p, key.q,
                                                            key.dP, key.dQ, key.qInv)),
                      pkOK)
                << "line " << item.line;
            EXPECT_TRUE(signer.CheckKeyPair());
            ++keys;
            // Clearing e matters, because the next key's first Exponent must land in e again.
            key = KeyNumbers{};
        } else if (label == "Message to be signed") {
            message = item.bytes;
        } else if (label == "Signature") {
            // message holds the last Message to be signed read before this Signature.
            const Bytes data = Sha1DigestInfo(message);
            const auto size = static_cast<uint32_t>(data.size());
            EXPECT_EQ(signer.Verify(data.data(), size, item.bytes.data(),
                                    static_cast<uint32_t>(item.bytes.size())),
                      pkOK)
                << "line " << item.line;
            CBuffer signature;
            ASSERT_EQ(signer.Sign(data.data(), size, signature), pkOK) << "line " << item.line;
            // PKCS#1 v1.5 signing uses no randomness, so Sign must give exactly the listed bytes.
            EXPECT_EQ(ToHex(ToBytes(signature)), ToHex(item.bytes)) << "line " << item.line;
            // Any other content is a bad signature, not a malformed block.
            Bytes other = data;
            // Flipping the last bit of the digest keeps the block well formed, so Verify reaches
            // the content comparison.
            other.back() ^= 1;
            EXPECT_EQ(signer.Verify(other.data(), size, item.bytes.data(),
                                    static_cast<uint32_t>(item.bytes.size())),
                      pkBadSignature)
                << "line " << item.line;
            ++signatures;
        }
    }
    // 15 keys with 20 signatures each give 300.
    EXPECT_EQ(keys, 15);
    EXPECT_EQ(signatures, 300);
}

TEST(RsaPkcs1Vectors, SignaturesVerifyAndSignReproduces)
{
    // The check is a free function so that it can be handed to ForEachMontgomeryPath.
    VelmoraTest::ForEachMontgomeryPath(&CheckSignaturesVerifyAndSignReproduces);
}

void CheckOaepDecryptsAndEncryptReproducesWithTheSeed()
{
    const auto items = LoadLabelledHex(Pkcs1Path("oaep-vect.txt"));
    KeyNumbers key;
    CFixedGenerator generator;
    CRSAEncryptionOAEP oaep(&generator);
    // An empty SEQUENCE selects the default OAEP parameters, SHA-1 with MGF1-SHA-1.
    const uint8_t parameters[] = {0x30, 0x00};
    ASSERT_EQ(oaep.SetParameters(CBuffer(parameters, 2)), pkOK);
    int cases = 0;
    Bytes message;
    Bytes seed;
    for (const LabelledHex& item : items) {
        const std::string& label = item.label;
        if (label == "RSA modulus n") {
            key.n = item.bytes;
        } else if (label == "RSA public exponent e") {
            key.e = item.bytes;
        } else if (label == "RSA private exponent d") {
            key.d = item.bytes;
        } else if (label == "Prime p") {
            key.p = item.bytes;
        } else if (label == "Prime q") {
            key.q = item.bytes;
        } else if (label == "p's CRT exponent dP") {
            key.dP = item.bytes;
        } else if (label == "q's CRT exponent dQ") {
            key.dQ = item.bytes;
        } else if (label == "CRT coefficient qInv") {
            key.qInv = item.bytes;
            // qInv is the last number listed for each key. The key fields are not cleared; each
            // key overwrites all eight.
            ASSERT_EQ(oaep.ImportPublicKey(PublicKeyDer(key.n, key.e)), pkOK)
                << "line " << item.line;
            ASSERT_EQ(oaep.ImportPrivateKey(PrivateKeyDer(key.n, key.e, key.d, key.p, key.q, key.dP,
                                                          key.dQ, key.qInv)),
                      pkOK)
                << "line " << item.line;
        } else if (label == "Message to be encrypted") {
            message = item.bytes;
        } else if (label == "Seed") {
            seed = item.bytes;
        } else if (label == "Encryption") {
            CBuffer plain;
            // Decrypt is checked first, from the listed ciphertext, before anything is queued on
            // the generator.
            ASSERT_EQ(
                oaep.Decrypt(item.bytes.data(), static_cast<uint32_t>(item.bytes.size()), plain),
                pkOK)
                << "line " << item.line;
            EXPECT_EQ(ToHex(ToBytes(plain)), ToHex(message)) << "line " << item.line;

            // Encrypt takes its OAEP seed from the generator, so queuing the listed seed just
            // before Encrypt must reproduce the listed ciphertext.
            generator.Queue(seed);
            CBuffer cipher;
            ASSERT_EQ(oaep.Encrypt(message.data(), static_cast<uint32_t>(message.size()), cipher),
                      pkOK);
            EXPECT_EQ(ToHex(ToBytes(cipher)), ToHex(item.bytes)) << "line " << item.line;
            ++cases;
        }
    }
    // A count over the whole file catches labels that never match.
    EXPECT_EQ(cases, 60);
}

TEST(RsaPkcs1Vectors, OaepDecryptsAndEncryptReproducesWithTheSeed)
{
    VelmoraTest::ForEachMontgomeryPath(&CheckOaepDecryptsAndEncryptReproducesWithTheSeed);
}

// The hex bytes between the heading line `from` and the heading line `to`
// of the worked example (an annotated DER dump: '#' lines are comments).
Bytes AnnotatedDer(const std::string& path, const std::string& from, const std::string& to)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.is_open()) << path;
    std::string text;
    bool inside = false;
    std::string hex;
    while (std::getline(in, text)) {
        // Trailing CR and spaces are trimmed so that files with CRLF endings still match the
        // heading lines exactly.
        while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        if (text == "# " + from) {
            inside = true;
            continue;
        }
        if (text == "# " + to)
            break;
        // Lines before the from heading, blank lines and '#' annotation lines carry no DER bytes.
        if (!inside || text.empty() || text[0] == '#')
            continue;
        for (char c : text) {
            if (c != ' ')
                hex.push_back(c);
        }
    }
    // If the from heading is never found, hex stays empty and the caller's size checks fail.
    return Hex(hex);
}

// The worked example's DER RSAPrivateKey and RSAPublicKey import as they
// are and export back to the same bytes.
TEST(RsaPkcs1Vectors, DerKeysOfTheWorkedExampleRoundTrip)
{
    const std::string path = Pkcs1Path("oaep-int.txt");
    const Bytes publicDer = AnnotatedDer(path, "RSAPublicKey", "RSAPrivateKey");
    const Bytes privateDer = AnnotatedDer(path, "RSAPrivateKey", "PrivateKeyInfo (PKCS #8)");
    // These size checks catch an empty or cut-short extraction before the import is tried.
    ASSERT_EQ(publicDer.size(), 0x8Au);
    ASSERT_GT(privateDer.size(), 0x200u);
    CRSAEncryptionOAEP oaep;
    ASSERT_EQ(oaep.ImportPrivateKey(ToBuffer(privateDer)), pkOK);
    ASSERT_EQ(oaep.ImportPublicKey(ToBuffer(publicDer)), pkOK);
    EXPECT_TRUE(oaep.CheckKeyPair());
    CBuffer exported;
    ASSERT_EQ(oaep.ExportPrivateKey(exported), pkOK);
    // A byte-for-byte equal export shows that the import kept every field and re-encodes them in
    // the same DER form.
    EXPECT_EQ(ToHex(ToBytes(exported)), ToHex(privateDer));
    ASSERT_EQ(oaep.ExportPublicKey(exported), pkOK);
    EXPECT_EQ(ToHex(ToBytes(exported)), ToHex(publicDer));
}

} // namespace
