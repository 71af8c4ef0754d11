// RSA key objects: key import rules, the result codes of Sign, Verify,
// Encrypt and Decrypt, parameters, and key generation.
#include "quillet/rc4_generator.h"
#include "quillet/rsa_oaep.h"
#include "quillet/rsa_signature.h"

#include "support/rsa_test_support.h"
#include "support/vector_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using namespace VelmoraTest;

// The first 1024-bit key of the published PKCS#1 signature examples.
struct TestKey {
    // Each field holds the raw bytes of one key integer as read from the vector file. PublicDer
    // and PrivateDer rebuild the DER on every call, so each comparison against an exported key
    // gets a fresh buffer built from the same values.
    Bytes n, e, d, p, q, dP, dQ, qInv;
    CBuffer PublicDer() const { return PublicKeyDer(n, e); }
    CBuffer PrivateDer() const { return PrivateKeyDer(n, e, d, p, q, dP, dQ, qInv); }
};

// The key is parsed once, on first use, into a function-local static, so every test shares one
// parse of the vector file. If the file yields fewer than ten items, EXPECT_GE records a failure
// and every field stays empty.
const TestKey& Key1024()
{
    static const TestKey key = [] {
        TestKey k;
        const auto items = LoadLabelledHex(VectorPath("pkcs1/pkcs1v15sign-vectors.txt"));
        // Modulus, Exponent, Modulus, Public exponent, Exponent, Prime 1, ...
        EXPECT_GE(items.size(), 10u);
        if (items.size() >= 10) {
            // Items 0 and 1 are skipped because the listed label order gives the modulus and
            // exponent twice. Index 2 is the second Modulus, 3 the public exponent, 4 the private
            // exponent d, and 5 through 9 are p, q, dP, dQ and qInv.
            k.n = items[2].bytes;
            k.e = items[3].bytes;
            k.d = items[4].bytes;
            k.p = items[5].bytes;
            k.q = items[6].bytes;
            k.dP = items[7].bytes;
            k.dQ = items[8].bytes;
            k.qInv = items[9].bytes;
        }
        return k;
    }();
    return key;
}

// Converts a byte string to a CBigNumber through FromBytes, which is the inverse of the ToBytes
// call in NumberBytes. The status that FromBytes returns is discarded.
CBigNumber Number(const Bytes& bytes)
{
    CBigNumber x;
    (void)x.FromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return x;
}

// Writes x into exactly k bytes. Callers pass the modulus length, 128, so a result with a zero top
// byte keeps that byte; the short-signature search below depends on seeing s[0] == 0.
Bytes NumberBytes(const CBigNumber& x, uint32_t k)
{
    Bytes out(k);
    x.ToBytes(out.data(), k);
    return out;
}

// block^d mod n with the test key: a "signature" over any block.
Bytes RawPrivate(const Bytes& block)
{
    // No padding is applied or checked, so a test can build a block that breaks any padding rule
    // and still get a value that the public operation inside Verify turns back into that block.
    const TestKey& key = Key1024();
    CBigNumber s;
    CBigNumber::ModExp(s, Number(block), Number(key.d), Number(key.n));
    return NumberBytes(s, static_cast<uint32_t>(key.n.size()));
}

// 00 01 FF.. 00 content for a k-byte key, with `ffCount` FF bytes.
Bytes Type1Block(uint32_t k, uint32_t ffCount, const Bytes& content)
{
    // The block starts with 00 01, then ffCount FF bytes from index 2, then zeros, with the
    // content right-aligned at the end. For example, k = 128, a 16-byte content and ffCount = 109
    // put FF at 2..110, the 00 separator at 111 and the content at 112..127. Callers keep ffCount
    // + content.size() + 3 <= k so that a separator byte survives.
    Bytes block(k, 0x00);
    block[1] = 0x01;
    for (uint32_t i = 0; i < ffCount; ++i)
        block[2 + i] = 0xFF;
    std::copy(content.begin(), content.end(),
              block.end() - static_cast<std::ptrdiff_t>(content.size()));
    return block;
}

// Wraps the listed bytes in a CBuffer for SetParameters.
CBuffer Params(std::initializer_list<uint8_t> bytes)
{
    const Bytes b(bytes);
    return ToBuffer(b);
}

// Takes the interface type, so the same helper drives CRSASignature and CRSAEncryptionOAEP.
EPKResult VerifyBytes(const IPKAlgorithm& key, const Bytes& data, const Bytes& signature)
{
    return key.Verify(data.data(), static_cast<uint32_t>(data.size()), signature.data(),
                      static_cast<uint32_t>(signature.size()));
}

TEST(RsaImport, PublicKeyRules)
{
    const TestKey& key = Key1024();
    // 0xC5 and 0xB7 have their top bit set, so n2048 is exactly 2048 bits and n256 exactly 256
    // bits. n2049 is 257 bytes with a leading 01, which makes 2049 bits, one more than the
    // 2048-bit maximum that GetKeySizeRange reports. The 256-bit modulus is still expected to
    // import.
    Bytes n2048(256, 0xC5);
    Bytes n2049(257, 0x00);
    n2049[0] = 0x01;
    n2049.back() = 0x01;
    Bytes n256(32, 0xB7);
    Bytes negative = key.e;
    struct Row {
        const char* what;
        CBuffer der;
        EPKResult expected;
    };
    // SubjectPublicKeyInfo: SEQUENCE { SEQUENCE { rsaEncryption, NULL },
    // BIT STRING { RSAPublicKey } } - child 0 is not an INTEGER.
    CASN1Element algorithm(Asn1Tag::Sequence);
    const uint8_t rsaOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    algorithm.Append(CASN1Element(Asn1Tag::ObjectIdentifier, rsaOid, sizeof(rsaOid)));
    algorithm.Append(CASN1Element(Asn1Tag::Null));
    CBuffer rsaPublicKey = key.PublicDer();
    // BIT STRING content begins with the count of unused bits, zero here, followed by the full
    // RSAPublicKey DER. The resulting wrapper must be refused, because import takes the bare
    // RSAPublicKey form only.
    Bytes bitString(1, 0x00);
    bitString.insert(bitString.end(), rsaPublicKey.GetData(),
                     rsaPublicKey.GetData() + rsaPublicKey.GetLength());
    CASN1Element spki(Asn1Tag::Sequence);
    spki.Append(algorithm);
    spki.Append(CASN1Element(Asn1Tag::BitString, bitString.data(),
                             static_cast<uint32_t>(bitString.size())));
    CBuffer spkiDer;
    spki.Encode(spkiDer);

    // Keeps the real modulus and swaps in any second element, so each exponent rule is tested with
    // everything else valid.
    auto withE = [&](CASN1Element eElement) {
        CASN1Element seq(Asn1Tag::Sequence);
        seq.Append(IntegerElement(key.n));
        seq.Append(eElement);
        CBuffer der;
        seq.Encode(der);
        return der;
    };
    // The correct n and e followed by a duplicate e. Public import is expected to refuse a third
    // child, unlike private import further down, where a tenth child is ignored.
    auto threeChildren = [&] {
        CASN1Element seq(Asn1Tag::Sequence);
        seq.Append(IntegerElement(key.n));
        seq.Append(IntegerElement(key.e));
        seq.Append(IntegerElement(key.e));
        CBuffer der;
        seq.Encode(der);
        return der;
    };
    const Row rows[] = {
        {"RSAPublicKey", key.PublicDer(), pkOK},
        {"2048-bit modulus", PublicKeyDer(n2048, {0x03}), pkOK},
        {"256-bit modulus", PublicKeyDer(n256, {0x03}), pkOK},
        {"2049-bit modulus", PublicKeyDer(n2049, {0x03}), pkInvalidKey},
        {"SubjectPublicKeyInfo", spkiDer, pkInvalidKey},
        {"e = n", PublicKeyDer(key.n, key.n), pkInvalidKey},
        {"e = 0", withE(CBigInteger(0).WriteInteger()), pkInvalidKey},
        {"e negative", withE(CBigInteger(-65537).WriteInteger()), pkInvalidKey},
        {"e not an INTEGER", withE(CASN1Element(Asn1Tag::OctetString, key.e.data(), 3)),
         pkInvalidKey},
        {"n zero", PublicKeyDer({0x00}, {0x03}), pkInvalidKey},
        {"three children", threeChildren(), pkInvalidKey},
        {"primitive element", ToBuffer({0x02, 0x01, 0x05}), pkInvalidKey},
        {"trailing garbage",
         [&] {
             // A single 00 byte after a complete encoding must cause refusal, so import must
             // consume the whole buffer.
             Bytes b = ToBytes(key.PublicDer());
             b.push_back(0x00);
             return ToBuffer(b);
         }(),
         pkInvalidKey},
        {"empty", CBuffer(), pkInvalidKey},
    };
    for (const Row& row : rows) {
        // A fresh object is loaded with the good key before each row, so every refused row can be
        // checked for leaving that key in place.
        CRSASignature rsa;
        ASSERT_EQ(rsa.ImportPublicKey(key.PublicDer()), pkOK);
        EXPECT_EQ(rsa.ImportPublicKey(row.der), row.expected) << row.what;
        // The check runs only for refused rows, because accepted rows replace the key (the 2048-
        // and 256-bit rows change the bit length).
        if (row.expected != pkOK) {
            // The earlier key is untouched.
            EXPECT_TRUE(rsa.HasPublicKey()) << row.what;
            // The test key's modulus is 128 bytes, so it is 1024 bits.
            EXPECT_EQ(rsa.GetPublicBitLength(), 1024u) << row.what;
            CBuffer exported;
            ASSERT_EQ(rsa.ExportPublicKey(exported), pkOK);
            EXPECT_EQ(exported, key.PublicDer()) << row.what;
        }
    }
}

// Single mutations of a good RSAPrivateKey; each must be refused and leave
// the key loaded before in place.
TEST(RsaImport, PrivateKeyRules)
{
    const TestKey& key = Key1024();
    Bytes zero{0x00};
    Bytes nPlusOne = key.n;
    // Adds one to the last byte, wrapping within uint8_t, so the value differs from n while p and
    // q stay the same, and p * q no longer matches.
    nPlusOne.back() = static_cast<uint8_t>(nPlusOne.back() + 1);
    // Builds an RSAPrivateKey SEQUENCE: a version INTEGER, then the values in the order n, e, d,
    // p, q, dP, dQ, qInv. With negateD, index 2 (d) is written with sign -1 and the same
    // magnitude.
    auto custom = [&](std::vector<Bytes> values, int version, bool negateD = false) {
        CASN1Element seq(Asn1Tag::Sequence);
        seq.Append(CBigInteger(version).WriteInteger());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (negateD && i == 2)
                seq.Append(CBigInteger(Number(values[i]), -1).WriteInteger());
            else
                seq.Append(IntegerElement(values[i]));
        }
        CBuffer der;
        seq.Encode(der);
        return der;
    };
    const std::vector<Bytes> good = {key.n, key.e, key.d, key.p, key.q, key.dP, key.dQ, key.qInv};
    // Replaces one value of the good key and keeps version 0. The rows use index 0 for n, 1 for e,
    // 5 for dP, 6 for dQ and 7 for qInv.
    auto replaced = [&](std::size_t index, const Bytes& value) {
        std::vector<Bytes> v = good;
        v[index] = value;
        return custom(v, 0);
    };
    // n and every other value are unchanged; only the order of p and q differs, and the importer
    // is expected to refuse it.
    std::vector<Bytes> swapped = good;
    std::swap(swapped[3], swapped[4]);
    // eight has the version plus seven values, which is 8 children. ten has the version plus the
    // good nine values and an extra one, which is 10 children.
    std::vector<Bytes> eight(good.begin(), good.end() - 1);
    std::vector<Bytes> ten = good;
    ten.push_back({0x01});
    struct Row {
        const char* what;
        CBuffer der;
        EPKResult expected;
    };
    const Row rows[] = {
        {"good", custom(good, 0), pkOK},
        {"extra child ignored", custom(ten, 0), pkOK},
        {"version 1", custom(good, 1), pkInvalidKey},
        {"eight children", custom(eight, 0), pkInvalidKey},
        {"p and q swapped", custom(swapped, 0), pkInvalidKey},
        {"p * q != n", replaced(0, nPlusOne), pkInvalidKey},
        {"e = 0", replaced(1, zero), pkInvalidKey},
        {"e = n", replaced(1, key.n), pkInvalidKey},
        {"d negative", custom(good, 0, true), pkInvalidKey},
        {"dP = p", replaced(5, key.p), pkInvalidKey},
        {"dQ = q", replaced(6, key.q), pkInvalidKey},
        {"qInv = p", replaced(7, key.p), pkInvalidKey},
        {"qInv = 0", replaced(7, zero), pkInvalidKey},
        {"public key", key.PublicDer(), pkInvalidKey},
    };
    // Every row, including the accepted ones, must export exactly the original nine-child DER
    // afterwards. For the ten-child row this shows that the extra child is not kept.
    for (const Row& row : rows) {
        CRSASignature rsa;
        ASSERT_EQ(rsa.ImportPrivateKey(key.PrivateDer()), pkOK);
        EXPECT_EQ(rsa.ImportPrivateKey(row.der), row.expected) << row.what;
        EXPECT_TRUE(rsa.HasPrivateKey()) << row.what;
        CBuffer exported;
        ASSERT_EQ(rsa.ExportPrivateKey(exported), pkOK);
        EXPECT_EQ(exported, key.PrivateDer()) << row.what;
    }
}

TEST(RsaKeys, HalvesAreIndependent)
{
    const TestKey& key = Key1024();
    CRSASignature rsa;
    CBuffer out;
    // Export on an empty object reports pkNoKey rather than writing an empty buffer.
    EXPECT_EQ(rsa.ExportPublicKey(out), pkNoKey);
    EXPECT_EQ(rsa.ExportPrivateKey(out), pkNoKey);
    EXPECT_FALSE(rsa.CheckKeyPair());
    ASSERT_EQ(rsa.ImportPrivateKey(key.PrivateDer()), pkOK);
    // Importing the private half does not supply a public half, and CheckKeyPair needs both.
    EXPECT_FALSE(rsa.HasPublicKey());
    EXPECT_FALSE(rsa.CheckKeyPair());
    // Same modulus, exponent 3: CheckKeyPair compares the exponent as well as n, so it stays false
    // until the real public key is imported.
    ASSERT_EQ(rsa.ImportPublicKey(PublicKeyDer(key.n, {0x03})), pkOK);
    EXPECT_FALSE(rsa.CheckKeyPair()); // other exponent
    ASSERT_EQ(rsa.ImportPublicKey(key.PublicDer()), pkOK);
    EXPECT_TRUE(rsa.CheckKeyPair());
    // ClearKeys drops both halves together.
    rsa.ClearKeys();
    EXPECT_FALSE(rsa.HasPublicKey());
    EXPECT_FALSE(rsa.HasPrivateKey());
    EXPECT_EQ(rsa.ExportPublicKey(out), pkNoKey);
    uint32_t minBits = 0;
    uint32_t maxBits = 0;
    // The range is the same after ClearKeys, so it does not depend on a loaded key.
    rsa.GetKeySizeRange(minBits, maxBits);
    EXPECT_EQ(minBits, 512u);
    EXPECT_EQ(maxBits, 2048u);
}

TEST(RsaSignature, VerifyResultCodes)
{
    const TestKey& key = Key1024();
    CRSASignature rsa;
    // Verify compares the recovered content byte for byte with the data. The data is not hashed
    // and not wrapped, which is why a bare 16-byte value is used.
    const Bytes digest(16, 0xA5); // a bare 16-byte value, no DigestInfo
    // With no key, pkNoKey comes back before the signature length is looked at.
    EXPECT_EQ(VerifyBytes(rsa, digest, Bytes(128, 1)), pkNoKey);
    ASSERT_EQ(rsa.ImportPublicKey(key.PublicDer()), pkOK);

    // The block holds 109 FF bytes, the separator at 111, and the digest at 112..127.
    const Bytes good = RawPrivate(Type1Block(128, 128 - 3 - 16, digest));
    EXPECT_EQ(VerifyBytes(rsa, digest, good), pkOK);
    Bytes otherData = digest;
    otherData[7] ^= 0x40;
    EXPECT_EQ(VerifyBytes(rsa, otherData, good), pkBadSignature);
    // A 15-byte data value passes the padding check but fails the content compare, so the result
    // is pkBadSignature, not a decode error.
    EXPECT_EQ(VerifyBytes(rsa, Bytes(digest.begin(), digest.end() - 1), good), pkBadSignature);

    Bytes tooLong(1, 0x00);
    tooLong.insert(tooLong.end(), good.begin(), good.end());
    // A 129-byte signature is refused on length alone, pkDataTooLong, even though its extra byte
    // is zero. The length is checked before the numeric value.
    EXPECT_EQ(VerifyBytes(rsa, digest, tooLong), pkDataTooLong);
    // A signature value equal to n, or the all-FF value, which is at least n for a 128-byte
    // modulus, is refused as pkDecodeError.
    EXPECT_EQ(VerifyBytes(rsa, digest, key.n), pkDecodeError); // signature = n
    EXPECT_EQ(VerifyBytes(rsa, digest, Bytes(128, 0xFF)), pkDecodeError);

    struct Row {
        const char* what;
        Bytes block;
        EPKResult expected;
    };
    // content9 is 101 zero bytes plus the digest, 117 bytes in all. With 8 FF bytes, the FF bytes
    // sit at 2..9, the separator at 10 and the content at 11..127. The zeros after the separator
    // belong to the content, so the data must include them.
    Bytes content9 = digest; // eight FF bytes exactly: the shortest padding
    content9.insert(content9.begin(), 128 - 3 - 8 - 16, 0x00);
    Bytes blockType2 = Type1Block(128, 128 - 3 - 16, digest);
    blockType2[1] = 0x02;
    Bytes leadingByte = Type1Block(128, 128 - 3 - 16, digest);
    leadingByte[0] = 0x01;
    // After 00 01 every byte is FF, so there is no zero separator at all.
    Bytes noSeparator(128, 0xFF);
    noSeparator[0] = 0x00;
    noSeparator[1] = 0x01;
    Bytes badPadByte = Type1Block(128, 128 - 3 - 16, digest);
    // Index 20 lies inside the FF run at 2..110.
    badPadByte[20] = 0xFE;
    // Seven FF: the 118-byte content fills 10..127 and byte 9 stays 00, so the separator follows
    // only seven FF bytes. Longer padding: 115 FF bytes, the separator at 117, and ten 22 bytes;
    // the block is well formed, but its content is not the digest.
    const Row rows[] = {
        {"eight FF bytes", Type1Block(128, 8, content9), pkOK},
        {"seven FF bytes", Type1Block(128, 7, Bytes(128 - 3 - 7, 0x11)), pkDecodeError},
        {"block type 02", blockType2, pkDecodeError},
        {"first byte 01", leadingByte, pkDecodeError},
        {"no 00 separator", noSeparator, pkDecodeError},
        {"FE inside the padding", badPadByte, pkDecodeError},
        {"longer padding, other content", Type1Block(128, 128 - 3 - 10, Bytes(10, 0x22)),
         pkBadSignature},
    };
    for (const Row& row : rows) {
        // Only the eight-FF row expects pkOK, and its content is content9. The other rows are
        // checked against the digest.
        const Bytes data = row.expected == pkOK ? content9 : digest;
        EXPECT_EQ(VerifyBytes(rsa, data, RawPrivate(row.block)), row.expected) << row.what;
    }
    // An empty content after the separator matches empty data.
    EXPECT_EQ(VerifyBytes(rsa, {}, RawPrivate(Type1Block(128, 125, {}))), pkOK);

    // A signature whose number starts with a zero byte, passed without it,
    // is the same number and verifies.
    Bytes shortData = digest;
    Bytes shortSignature;
    // Changes the first two data bytes, with up to 8192 tries, until a signature comes out with a
    // zero top byte. That byte is then dropped to give a 127-byte signature, and the assert below
    // fails if no try succeeded.
    for (uint32_t t = 0; t < 8192 && shortSignature.empty(); ++t) {
        shortData[0] = static_cast<uint8_t>(t);
        shortData[1] = static_cast<uint8_t>(t >> 8);
        const Bytes s = RawPrivate(Type1Block(128, 128 - 3 - 16, shortData));
        if (s[0] == 0x00)
            shortSignature.assign(s.begin() + 1, s.end());
    }
    ASSERT_EQ(shortSignature.size(), 127u);
    EXPECT_EQ(VerifyBytes(rsa, shortData, shortSignature), pkOK);
}

TEST(RsaSignature, SignLengthsAndKeys)
{
    const TestKey& key = Key1024();
    CRSASignature rsa;
    CBuffer out;
    // 117 is 128 - 11: three fixed bytes plus the minimum of eight FF bytes.
    const Bytes data(117, 0x3C); // k - 11
    EXPECT_EQ(rsa.Sign(data.data(), 117, out), pkNoKey);
    ASSERT_EQ(rsa.ImportPrivateKey(key.PrivateDer()), pkOK);
    ASSERT_EQ(rsa.ImportPublicKey(key.PublicDer()), pkOK);
    EXPECT_EQ(rsa.Sign(data.data(), 118, out), pkDataTooLong);
    // The failed Sign leaves out empty; the earlier pkNoKey call had not written to it either.
    EXPECT_TRUE(out.GetLength() == 0);
    ASSERT_EQ(rsa.Sign(data.data(), 117, out), pkOK);
    EXPECT_EQ(out.GetLength(), 128u);
    EXPECT_EQ(VerifyBytes(rsa, data, ToBytes(out)), pkOK);
    // A null pointer with length 0 is accepted, and the signature verifies against empty data.
    ASSERT_EQ(rsa.Sign(nullptr, 0, out), pkOK);
    EXPECT_EQ(VerifyBytes(rsa, {}, ToBytes(out)), pkOK);

    CBuffer params;
    // The signature object's parameters read back as 05 00. SetParameters returns pkOK for the
    // two-byte value and for arbitrary bytes alike.
    ASSERT_EQ(rsa.GetParameters(params), pkOK);
    EXPECT_EQ(ToHex(ToBytes(params)), "0500");
    EXPECT_EQ(rsa.SetParameters(Params({0x30, 0x00})), pkOK);
    EXPECT_EQ(rsa.SetParameters(Params({0xDE, 0xAD})), pkOK);
    EXPECT_TRUE(rsa.HasParameters());
    // The signature class does not encrypt or decrypt, whatever the input.
    EXPECT_EQ(rsa.Encrypt(data.data(), 1, out), pkNotSupported);
    EXPECT_EQ(rsa.Decrypt(data.data(), 1, out), pkNotSupported);
}

class RsaOaep : public ::testing::Test {
protected:
    // The seed length 9 is the length of "oaep test" without its terminator, so encryption seeds
    // are reproducible from run to run.
    void SetUp() override
    {
        generator_.SetSeed("oaep test", 9);
        ASSERT_EQ(oaep_.ImportPublicKey(Key1024().PublicDer()), pkOK);
        ASSERT_EQ(oaep_.ImportPrivateKey(Key1024().PrivateDer()), pkOK);
    }
    // generator_ is declared before oaep_, so it is built first and destroyed last; oaep_ keeps
    // its address.
    CRC4Generator generator_;
    CRSAEncryptionOAEP oaep_{&generator_};
};

TEST_F(RsaOaep, ParametersAndUnsupportedOperations)
{
    CBuffer out;
    const Bytes m(10, 0x01);
    EXPECT_FALSE(oaep_.HasParameters());
    // With both keys loaded but no parameters, pkNoParameters is reported.
    EXPECT_EQ(oaep_.Encrypt(m.data(), 10, out), pkNoParameters);
    EXPECT_EQ(oaep_.Decrypt(m.data(), 10, out), pkNoParameters);
    // Each of these encodings is refused as pkInvalidParameters and leaves HasParameters false. Of
    // the values tried, only the two bytes 30 00 are accepted.
    for (const CBuffer& bad : {Params({0x30, 0x03, 0x02, 0x01, 0x00}), Params({0x05, 0x00}),
                               Params({0x31, 0x00}), Params({0x30}), CBuffer()}) {
        EXPECT_EQ(oaep_.SetParameters(bad), pkInvalidParameters);
        EXPECT_FALSE(oaep_.HasParameters());
    }
    EXPECT_EQ(oaep_.SetParameters(Params({0x30, 0x00})), pkOK);
    EXPECT_TRUE(oaep_.HasParameters());
    ASSERT_EQ(oaep_.GetParameters(out), pkOK);
    EXPECT_EQ(ToHex(ToBytes(out)), "3000");
    EXPECT_EQ(oaep_.Sign(m.data(), 10, out), pkNotSupported);
    EXPECT_EQ(oaep_.Verify(m.data(), 10, m.data(), 10), pkNotSupported);

    // With parameters set but no key, Encrypt and Decrypt report pkNoKey.
    CRSAEncryptionOAEP empty(&generator_);
    (void)empty.SetParameters(Params({0x30, 0x00}));
    EXPECT_EQ(empty.Encrypt(m.data(), 10, out), pkNoKey);
    EXPECT_EQ(empty.Decrypt(m.data(), 10, out), pkNoKey);
    // Without a generator there is no seed.
    CRSAEncryptionOAEP noGenerator;
    (void)noGenerator.SetParameters(Params({0x30, 0x00}));
    ASSERT_EQ(noGenerator.ImportPublicKey(Key1024().PublicDer()), pkOK);
    // Key and parameters are present, but with no generator there is no seed, so Encrypt reports
    // pkNotSupported.
    EXPECT_EQ(noGenerator.Encrypt(m.data(), 10, out), pkNotSupported);
}

TEST_F(RsaOaep, MessageLengthsAndFreshSeeds)
{
    ASSERT_EQ(oaep_.SetParameters(Params({0x30, 0x00})), pkOK);
    const Bytes m86(86, 0x5A);
    CBuffer c1;
    CBuffer c2;
    // 86 is 128 - 42, the largest message accepted; 87 bytes is refused.
    EXPECT_EQ(oaep_.Encrypt(m86.data(), 87, c1), pkDataTooLong);
    ASSERT_EQ(oaep_.Encrypt(m86.data(), 86, c1), pkOK);
    ASSERT_EQ(oaep_.Encrypt(m86.data(), 86, c2), pkOK);
    EXPECT_EQ(c1.GetLength(), 128u);
    // Each Encrypt draws a fresh seed from the generator, so the same message gives two different
    // ciphertexts, and both decrypt to it.
    EXPECT_FALSE(c1 == c2);
    CBuffer plain;
    ASSERT_EQ(oaep_.Decrypt(c1.GetData(), c1.GetLength(), plain), pkOK);
    EXPECT_EQ(ToBytes(plain), m86);
    ASSERT_EQ(oaep_.Decrypt(c2.GetData(), c2.GetLength(), plain), pkOK);
    EXPECT_EQ(ToBytes(plain), m86);

    // An empty message makes the round trip and decrypts to zero bytes.
    ASSERT_EQ(oaep_.Encrypt(nullptr, 0, c1), pkOK);
    ASSERT_EQ(oaep_.Decrypt(c1.GetData(), c1.GetLength(), plain), pkOK);
    EXPECT_EQ(plain.GetLength(), 0u);

    // A key of fewer than 42 bytes takes no message at all.
    CRSAEncryptionOAEP small(&generator_);
    (void)small.SetParameters(Params({0x30, 0x00}));
    // The limit is modulus length minus 42 bytes. A 41-byte modulus leaves -1, so even an empty
    // message is too long; 42 bytes allows exactly 0. These moduli are just repeated bytes, and
    // import still accepts them.
    ASSERT_EQ(small.ImportPublicKey(PublicKeyDer(Bytes(41, 0xB3), {0x03})), pkOK);
    EXPECT_EQ(small.Encrypt(nullptr, 0, c1), pkDataTooLong);
    ASSERT_EQ(small.ImportPublicKey(PublicKeyDer(Bytes(42, 0xB3), {0x03})), pkOK);
    EXPECT_EQ(small.Encrypt(nullptr, 0, c1), pkOK);
    EXPECT_EQ(small.Encrypt(m86.data(), 1, c1), pkDataTooLong);
}

TEST_F(RsaOaep, TamperedCiphertextsAreDecodeErrors)
{
    ASSERT_EQ(oaep_.SetParameters(Params({0x30, 0x00})), pkOK);
    const Bytes m(20, 0x77);
    CBuffer cipher;
    ASSERT_EQ(oaep_.Encrypt(m.data(), 20, cipher), pkOK);
    const Bytes c = ToBytes(cipher);
    CBuffer plain;
    // Flips one bit in bytes 0, 7, ..., 126, which is 19 positions. Each change must decode as
    // pkDecodeError rather than give a wrong plaintext.
    for (std::size_t i = 0; i < c.size(); i += 7) {
        Bytes bad = c;
        bad[i] ^= 0x01;
        const EPKResult r = oaep_.Decrypt(bad.data(), static_cast<uint32_t>(bad.size()), plain);
        EXPECT_EQ(r, pkDecodeError) << "byte " << i;
    }
    Bytes longer(1, 0x00);
    longer.insert(longer.end(), c.begin(), c.end());
    // As in Verify, a 129-byte input is refused on length (pkDataTooLong), even with a zero first
    // byte.
    EXPECT_EQ(oaep_.Decrypt(longer.data(), 129, plain), pkDataTooLong);
    EXPECT_EQ(oaep_.Decrypt(Key1024().n.data(), 128, plain), pkDecodeError); // c = n
    // Empty input is pkDecodeError, not pkDataTooLong.
    EXPECT_EQ(oaep_.Decrypt(nullptr, 0, plain), pkDecodeError);
    EXPECT_EQ(plain.GetLength(), 0u); // never written on failure

    // Well-formed encryptions whose blocks break one rule each.
    const TestKey& key = Key1024();
    // Raw public operation on any 128-byte block, giving a ciphertext whose private operation
    // returns exactly that block.
    auto encryptBlock = [&](const Bytes& em) {
        CBigNumber x;
        CBigNumber::ModExp(x, Number(em), Number(key.e), Number(key.n));
        return NumberBytes(x, 128);
    };
    // Recreate a valid EM by decrypting with the raw private key, then break it.
    CBigNumber emNumber;
    // Recovers the encoded block of the real ciphertext with d. Re-encrypting it unchanged must
    // decrypt to pkOK, which shows the raw path matches the class; changing only the leading 00 to
    // 01 must give pkDecodeError.
    CBigNumber::ModExp(emNumber, Number(c), Number(key.d), Number(key.n));
    const Bytes em = NumberBytes(emNumber, 128);
    ASSERT_EQ(em[0], 0x00);
    Bytes firstByte = em;
    firstByte[0] = 0x01;
    EXPECT_EQ(oaep_.Decrypt(encryptBlock(firstByte).data(), 128, plain), pkDecodeError);
    EXPECT_EQ(oaep_.Decrypt(encryptBlock(em).data(), 128, plain), pkOK);
}

// Generation: sizes, shape of the key, reproducibility, and the prime
// construction on the generator's draws.
TEST(RsaKeyGeneration, SizesAndShape)
{
    CRC4Generator generator;
    generator.SetSeed("key generation", 14);
    CRSASignature rsa(&generator);
    // Sizes just outside 512..2048 are refused, and the refusal leaves no key half loaded.
    EXPECT_EQ(rsa.GenerateKeyPair(511), pkInvalidKeySize);
    EXPECT_EQ(rsa.GenerateKeyPair(2049), pkInvalidKeySize);
    EXPECT_FALSE(rsa.HasPrivateKey());
    EXPECT_FALSE(rsa.HasPublicKey());
    CRSASignature noGenerator;
    // With no generator, generation reports pkNotSupported.
    EXPECT_EQ(noGenerator.GenerateKeyPair(1024), pkNotSupported);

    // 1025 is odd: p gets 1025 - 512 = 513 bits and q gets 512. At 512 bits each prime gets 256.
    for (uint32_t bits : {512u, 1025u}) {
        ASSERT_EQ(rsa.GenerateKeyPair(bits), pkOK) << bits;
        EXPECT_TRUE(rsa.CheckKeyPair());
        EXPECT_EQ(rsa.GetPublicBitLength(), bits);
        EXPECT_EQ(rsa.GetPrivateBitLength(), bits);
        CBuffer der;
        ASSERT_EQ(rsa.ExportPrivateKey(der), pkOK);
        CASN1Element sequence;
        ASSERT_TRUE(sequence.Decode(der));
        // Nine children: version, n, e, d, p, q, dP, dQ, qInv. Indices 1, 2, 4 and 5 are n, e, p
        // and q.
        ASSERT_EQ(sequence.GetChildCount(), 9u);
        CBigInteger n, e, p, q;
        ASSERT_TRUE(n.ReadInteger(sequence.GetChild(1)));
        ASSERT_TRUE(e.ReadInteger(sequence.GetChild(2)));
        ASSERT_TRUE(p.ReadInteger(sequence.GetChild(4)));
        ASSERT_TRUE(q.ReadInteger(sequence.GetChild(5)));
        EXPECT_EQ(n.magnitude.GetBitLength(), bits);
        // The public exponent is 65537, which fits in one word.
        EXPECT_EQ(e.magnitude.ToUInt32(), 65537u);
        EXPECT_EQ(e.magnitude.GetWordCount(), 1u);
        EXPECT_EQ(p.magnitude.GetBitLength(), bits - bits / 2);
        EXPECT_EQ(q.magnitude.GetBitLength(), bits / 2);
        EXPECT_GT(CBigNumber::Compare(p.magnitude, q.magnitude), 0);
        EXPECT_TRUE(p.magnitude.IsProbablePrime());
        EXPECT_TRUE(q.magnitude.IsProbablePrime());

        // It reimports, signs and verifies.
        CRSASignature copy;
        // copy loads only the exported encodings, so this checks the DER round trip as well; its
        // signature must verify with the generating object.
        ASSERT_EQ(copy.ImportPrivateKey(der), pkOK);
        CBuffer pub;
        ASSERT_EQ(rsa.ExportPublicKey(pub), pkOK);
        ASSERT_EQ(copy.ImportPublicKey(pub), pkOK);
        EXPECT_TRUE(copy.CheckKeyPair());
        const Bytes data(20, 0x42);
        CBuffer signature;
        ASSERT_EQ(copy.Sign(data.data(), 20, signature), pkOK);
        EXPECT_EQ(VerifyBytes(rsa, data, ToBytes(signature)), pkOK);

        // And it encrypts and decrypts with OAEP.
        CRSAEncryptionOAEP oaep(&generator);
        ASSERT_EQ(oaep.SetParameters(Params({0x30, 0x00})), pkOK);
        ASSERT_EQ(oaep.ImportPublicKey(pub), pkOK);
        ASSERT_EQ(oaep.ImportPrivateKey(der), pkOK);
        CBuffer cipher;
        CBuffer plain;
        ASSERT_EQ(oaep.Encrypt(data.data(), 20, cipher), pkOK);
        ASSERT_EQ(oaep.Decrypt(cipher.GetData(), cipher.GetLength(), plain), pkOK);
        EXPECT_EQ(ToBytes(plain), data);
    }
}

// The primes follow the draws: Xp, then the two 104-bit auxiliary starts;
// p = 1 mod p1 and p = -1 mod p2, p at or above Xp. The same seed gives the
// same key.
TEST(RsaKeyGeneration, PrimesFollowTheDrawsAndRepeat)
{
    const char seed[] = "repeatable";
    CRC4Generator g1;
    CRC4Generator g2;
    // sizeof includes the terminating zero, so the seed is 11 bytes. The replay uses the same
    // length, so all three streams match.
    g1.SetSeed(seed, sizeof(seed));
    g2.SetSeed(seed, sizeof(seed));
    CRSAEncryptionOAEP a(&g1);
    CRSAEncryptionOAEP b(&g2);
    // 768 bits gives two 384-bit primes, each drawn as 48 bytes.
    ASSERT_EQ(a.GenerateKeyPair(768), pkOK);
    ASSERT_EQ(b.GenerateKeyPair(768), pkOK);
    CBuffer da;
    CBuffer db;
    ASSERT_EQ(a.ExportPrivateKey(da), pkOK);
    ASSERT_EQ(b.ExportPrivateKey(db), pkOK);
    EXPECT_EQ(da, db);

    // Replay the draws for the first prime (384 bits: 48 bytes, 13, 13).
    CRC4Generator replay;
    // Replays the draws in order: 48 bytes for Xp, then 13 bytes (104 bits) for each auxiliary
    // start.
    replay.SetSeed(seed, sizeof(seed));
    Bytes xpBytes(48);
    replay.GetBytes(xpBytes.data(), 48);
    // Sets the top bit so the start has exactly 104 bits and the low bit so it is odd, then steps
    // by 2 until IsProbablePrime. The 13 bytes are drawn before the search, so the second call
    // reads the very next 13 bytes.
    auto auxiliary = [&] {
        Bytes start(13);
        replay.GetBytes(start.data(), 13);
        start[0] |= 0x80;
        start[12] |= 0x01;
        CBigNumber candidate = Number(start);
        CBigNumber two;
        two.FromUInt32(2);
        while (!candidate.IsProbablePrime())
            CBigNumber::Add(candidate, candidate, two);
        return candidate;
    };
    const CBigNumber p1 = auxiliary();
    const CBigNumber p2 = auxiliary();
    // Sets the top two bits and the low bit of Xp after the draws, so the stream position is
    // unaffected.
    xpBytes[0] |= 0xC0;
    xpBytes[47] |= 0x01;
    const CBigNumber xp = Number(xpBytes);

    CASN1Element sequence;
    ASSERT_TRUE(sequence.Decode(da));
    CBigInteger p;
    CBigInteger q;
    ASSERT_TRUE(p.ReadInteger(sequence.GetChild(4)));
    ASSERT_TRUE(q.ReadInteger(sequence.GetChild(5)));
    // The first prime drawn may have been swapped into q.
    const CBigNumber& first = [&]() -> const CBigNumber& {
        CBigNumber r;
        CBigNumber::Mod(r, p.magnitude, p1);
        return r.GetWordCount() == 1 && r.ToUInt32() == 1 ? p.magnitude : q.magnitude;
    }();
    CBigNumber r;
    CBigNumber::Mod(r, first, p1);
    EXPECT_EQ(r.GetWordCount(), 1u);
    EXPECT_EQ(r.ToUInt32(), 1u);
    CBigNumber::Mod(r, first, p2);
    CBigNumber one;
    one.FromUInt32(1);
    // r + 1 == p2 means first mod p2 is p2 - 1, that is, -1 mod p2.
    CBigNumber::Add(r, r, one);
    EXPECT_EQ(CBigNumber::Compare(r, p2), 0); // first = -1 mod p2
    CBigNumber p1p2;
    CBigNumber::Multiply(p1p2, p1, p2);
    CBigNumber low;
    // The test only requires first to exceed Xp - p1*p2, which is looser than first >= Xp.
    CBigNumber::Subtract(low, xp, p1p2);
    EXPECT_GT(CBigNumber::Compare(first, low), 0);
    EXPECT_EQ(first.GetBitLength(), 384u);
}

} // namespace
