// CRSAPublicKey, the wide public path (keys up to 8192 bits), and RSASSA-PSS:
// the public operation against libcrypto's BN_mod_exp at every modulus size
// up to 8192 bits; key import limits; PKCS#1 v1.5 and PSS signatures made by
// libcrypto, among them a 2049-bit key whose encoded message is one byte
// shorter than the modulus; an 8192-bit key with signatures of the openssl
// command line (the blocks at their largest); each check of EMSA-PSS-VERIFY on an encoded
// message with one fault; the RSASSA-PSS-params reader; the signature
// identifiers VerifySignature accepts.
//
// libcrypto's RSA key and raw padding calls (deprecated in OpenSSL 3, still
// the direct way to make a PSS encoding with a chosen salt) sign here.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "quillet/algorithm_identifier.h"
#include "quillet/digest_algorithm.h"
#include "quillet/digest_info.h"
#include "quillet/object_identifier.h"
#include "quillet/oids.h"
#include "quillet/rsa_pss.h"
#include "quillet/rsa_public_key.h"

#include "support/montgomery_paths.h"
#include "support/rsa_test_support.h"
#include "support/vector_file.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using namespace VelmoraTest;

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using RsaPtr = std::unique_ptr<RSA, decltype(&RSA_free)>;

BnPtr Bn(const Bytes& bytes)
{
    return BnPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), &BN_free);
}

Bytes BnBytes(const BIGNUM* bn, std::size_t length)
{
    Bytes out(length);
    EXPECT_EQ(BN_bn2binpad(bn, out.data(), static_cast<int>(length)), static_cast<int>(length));
    return out;
}

// An INTEGER of the unsigned big-endian bytes (a leading 00 when the top
// bit is set), written here so that any size can be encoded.
CASN1Element Integer(const Bytes& value)
{
    Bytes content = value;
    if (content.empty() || (content[0] & 0x80) != 0)
        content.insert(content.begin(), 0);
    return CASN1Element(Asn1Tag::Integer, content.data(), static_cast<uint32_t>(content.size()));
}

CBuffer KeyDer(const std::vector<CASN1Element>& members, uint8_t tag = Asn1Tag::Sequence)
{
    CASN1Element sequence(tag);
    for (const CASN1Element& member : members)
        sequence.Append(member);
    CBuffer der;
    sequence.Encode(der);
    return der;
}

CBuffer KeyDer(const Bytes& n, const Bytes& e) { return KeyDer({Integer(n), Integer(e)}); }

Bytes RandomBytes(std::mt19937& random, std::size_t n)
{
    Bytes out(n);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

// x^e mod n here and in libcrypto, for odd moduli of every word count up to
// 256 (8192 bits) with e = 3 and 65537; a random exponent of the modulus's
// size (the sliding window) at some sizes; bases 0, 1, n - 1 and random.
void CheckPublicOperation()
{
    std::mt19937 random(8192);
    BN_CTX* ctx = BN_CTX_new();
    for (uint32_t words = 1; words <= 256; ++words) {
        SCOPED_TRACE("modulus of " + std::to_string(words) + " words");
        const std::size_t k = 4 * words;
        Bytes n = RandomBytes(random, k);
        n[0] |= 0x80;
        n.back() |= 1;
        const bool longExponent =
            words <= 3 || words == 48 || words == 64 || words == 65 || words == 128 || words == 256;
        std::vector<Bytes> exponents = {{0x03}, {0x01, 0x00, 0x01}};
        if (longExponent) {
            Bytes e = RandomBytes(random, k);
            e[0] &= 0x7F;
            exponents.push_back(e);
        }
        Bytes nMinusOne = n;
        nMinusOne.back() &= 0xFE;
        Bytes below = RandomBytes(random, k);
        below[0] &= 0x7F;
        for (const Bytes& e : exponents) {
            CRSAPublicKey key;
            ASSERT_EQ(key.Import(KeyDer(n, e)), pkOK);
            ASSERT_EQ(key.GetBitLength(), 32 * words);
            for (const Bytes& x : {Bytes{}, Bytes{0x01}, nMinusOne, below}) {
                Bytes ours(k);
                ASSERT_TRUE(
                    key.PublicOperation(x.data(), static_cast<uint32_t>(x.size()), ours.data()));
                BnPtr r(BN_new(), &BN_free);
                ASSERT_EQ(BN_mod_exp(r.get(), Bn(x).get(), Bn(e).get(), Bn(n).get(), ctx), 1);
                ASSERT_EQ(ToHex(ours), ToHex(BnBytes(r.get(), k)))
                    << "e of " << e.size() << " bytes";
            }
            // Not below n, or longer than k: refused, out untouched.
            Bytes out(k, 0xAA);
            EXPECT_FALSE(key.PublicOperation(n.data(), static_cast<uint32_t>(k), out.data()));
            Bytes longer = below;
            longer.insert(longer.begin(), 0);
            EXPECT_FALSE(
                key.PublicOperation(longer.data(), static_cast<uint32_t>(k + 1), out.data()));
            EXPECT_EQ(out, Bytes(k, 0xAA));
        }
    }
    BN_CTX_free(ctx);
}

TEST(RsaPublicKey, PublicOperationAgreesWithLibcryptoUpTo8192Bits)
{
    ForEachMontgomeryPath(&CheckPublicOperation);
}

TEST(RsaPublicKey, ImportAcceptsOnlyOddModuliUpTo8192BitsAndExponentsBelowThem)
{
    std::mt19937 random(1);
    Bytes n8192 = RandomBytes(random, 1024);
    n8192[0] |= 0x80;
    n8192.back() |= 1;
    Bytes n8193 = n8192;
    n8193.insert(n8193.begin(), 0x01);
    Bytes even = n8192;
    even.back() &= 0xFE;
    const Bytes e = {0x01, 0x00, 0x01};
    const Bytes negativeN = {0x80, 0x01};
    const Bytes nAbove = {0x01, 0x00, 0x03}; // 65539: e = 65537 is below it

    struct Row {
        const char* what;
        CBuffer der;
        EPKResult result;
    };
    CBuffer spki;
    {
        CASN1Element algorithm(Asn1Tag::Sequence);
        algorithm.Append(WriteObjectIdentifier(Oid::RsaEncryption));
        algorithm.Append(CASN1Element());
        const CBuffer inner = KeyDer(nAbove, e);
        uint8_t bits[1024];
        bits[0] = 0;
        std::memcpy(bits + 1, inner.GetData(), inner.GetLength());
        spki = KeyDer({algorithm, CASN1Element(Asn1Tag::BitString, bits, inner.GetLength() + 1)});
    }
    const Row rows[] = {
        {"8192 bits", KeyDer(n8192, e), pkOK},
        {"small odd modulus", KeyDer(nAbove, e), pkOK},
        {"8193 bits", KeyDer(n8193, e), pkInvalidKey},
        {"even modulus", KeyDer(even, e), pkInvalidKey},
        {"e = 0", KeyDer(nAbove, Bytes{0x00}), pkInvalidKey},
        {"e = n", KeyDer(nAbove, nAbove), pkInvalidKey},
        {"e above n", KeyDer(Bytes{0x01, 0x00, 0x01}, Bytes{0x01, 0x00, 0x03}), pkInvalidKey},
        {"negative n", KeyDer({CASN1Element(Asn1Tag::Integer, negativeN.data(), 2), Integer(e)}),
         pkInvalidKey},
        {"empty INTEGER", KeyDer({CASN1Element(Asn1Tag::Integer), Integer(e)}), pkInvalidKey},
        {"three members", KeyDer({Integer(nAbove), Integer(e), Integer(e)}), pkInvalidKey},
        {"one member", KeyDer({Integer(nAbove)}), pkInvalidKey},
        {"SET instead of SEQUENCE", KeyDer({Integer(nAbove), Integer(e)}, Asn1Tag::Set),
         pkInvalidKey},
        {"SubjectPublicKeyInfo", spki, pkInvalidKey},
        {"not DER", CBuffer("\x30\x05\x02", 3), pkInvalidKey},
    };
    for (const Row& row : rows) {
        CRSAPublicKey key;
        EXPECT_EQ(key.Import(row.der), row.result) << row.what;
        EXPECT_EQ(key.HasKey(), row.result == pkOK) << row.what;
        // A failed import keeps the key imported before.
        if (row.result != pkOK) {
            CRSAPublicKey kept;
            ASSERT_EQ(kept.Import(KeyDer(n8192, e)), pkOK);
            EXPECT_EQ(kept.Import(row.der), pkInvalidKey) << row.what;
            EXPECT_TRUE(kept.HasKey());
            EXPECT_EQ(kept.GetBitLength(), 8192u) << row.what;
        }
    }
    const CRSAPublicKey empty;
    uint8_t sig[1] = {1};
    EXPECT_EQ(empty.VerifyPkcs1(sig, 1, sig, 1), pkNoKey);
    EXPECT_EQ(empty.VerifyPss(SRsaPssParameters{}, sig, sig, 1), pkNoKey);
}

// --- Signatures made by libcrypto ---

const EVP_MD* Md(EDigestAlgorithm digest)
{
    switch (digest) {
    case EDigestAlgorithm::sha1: return EVP_sha1();
    case EDigestAlgorithm::sha224: return EVP_sha224();
    case EDigestAlgorithm::sha256: return EVP_sha256();
    case EDigestAlgorithm::sha384: return EVP_sha384();
    case EDigestAlgorithm::sha512: return EVP_sha512();
    case EDigestAlgorithm::md2:
    case EDigestAlgorithm::md4:
    case EDigestAlgorithm::md5: break;
    }
    return EVP_md5();
}

// A key whose modulus has exactly the given number of bits (libcrypto's
// generator rounds odd sizes down): primes of bits / 2 and bits - bits / 2
// bits, drawn until their product is long enough; d = e^-1 mod (p-1)(q-1).
RsaPtr GenerateKey(int bits)
{
    RsaPtr rsa(RSA_new(), &RSA_free);
    BN_CTX* ctx = BN_CTX_new();
    for (;;) {
        BIGNUM* p = BN_new();
        BIGNUM* q = BN_new();
        BIGNUM* n = BN_new();
        BIGNUM* e = BN_new();
        BIGNUM* d = BN_new();
        BnPtr phi(BN_new(), &BN_free);
        EXPECT_EQ(BN_generate_prime_ex(p, bits - bits / 2, 0, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(BN_generate_prime_ex(q, bits / 2, 0, nullptr, nullptr, nullptr), 1);
        BN_mul(n, p, q, ctx);
        BN_set_word(e, RSA_F4);
        BnPtr pm(BN_dup(p), &BN_free);
        BnPtr qm(BN_dup(q), &BN_free);
        BN_sub_word(pm.get(), 1);
        BN_sub_word(qm.get(), 1);
        BN_mul(phi.get(), pm.get(), qm.get(), ctx);
        const bool ok = BN_num_bits(n) == bits && BN_mod_inverse(d, e, phi.get(), ctx) != nullptr;
        BN_free(p);
        BN_free(q);
        if (ok) {
            RSA_set0_key(rsa.get(), n, e, d);
            break;
        }
        BN_free(n);
        BN_free(e);
        BN_free(d);
    }
    BN_CTX_free(ctx);
    return rsa;
}

CBuffer PublicDer(const RSA* rsa)
{
    unsigned char* bytes = nullptr;
    const int n = i2d_RSAPublicKey(rsa, &bytes);
    CBuffer out(bytes, static_cast<uint32_t>(n));
    OPENSSL_free(bytes);
    return out;
}

Bytes Digest(EDigestAlgorithm digest, const Bytes& message)
{
    Bytes out(DigestAlgorithmSize(digest));
    ComputeDigest(digest, message.data(), static_cast<uint32_t>(message.size()), out.data());
    return out;
}

// A PSS signature by libcrypto; saltLength -2 asks for the longest salt.
Bytes PssSign(RSA* rsa, const SRsaPssParameters& p, int saltLength, const Bytes& mHash)
{
    Bytes em(static_cast<std::size_t>(RSA_size(rsa)));
    Bytes sig(em.size());
    EXPECT_EQ(RSA_padding_add_PKCS1_PSS_mgf1(rsa, em.data(), mHash.data(), Md(p.hash),
                                             Md(p.mgfHash), saltLength),
              1);
    EXPECT_GT(RSA_private_encrypt(static_cast<int>(em.size()), em.data(), sig.data(), rsa,
                                  RSA_NO_PADDING),
              0);
    return sig;
}

CAlgorithmIdentifier Identifier(const char* oid, const CASN1Element* parameters)
{
    CAlgorithmIdentifier identifier;
    identifier.valid = true;
    identifier.algorithm.AssignString(oid);
    identifier.hasParameters = parameters != nullptr;
    if (parameters != nullptr)
        identifier.parameters = *parameters;
    return identifier;
}

EPKResult Verify(const CRSAPublicKey& key, const CAlgorithmIdentifier& algorithm,
                 const Bytes& message, const Bytes& signature, EDigestAlgorithm& digest)
{
    return key.VerifySignature(algorithm, message.data(), static_cast<uint32_t>(message.size()),
                               signature.data(), static_cast<uint32_t>(signature.size()), digest);
}

// PSS with several digests and salt lengths, on a 2049-bit key (emBits a
// multiple of 8: the encoded message is k - 1 bytes after a zero byte) and a
// 3072-bit key; a changed bit of the signature or of the message fails.
TEST(RsaPublicKey, PssSignaturesOfLibcrypto)
{
    struct Row {
        EDigestAlgorithm hash;
        EDigestAlgorithm mgf;
        int salt; // -2: the longest
    };
    const Row rows[] = {
        {EDigestAlgorithm::sha1, EDigestAlgorithm::sha1, 20},
        {EDigestAlgorithm::sha224, EDigestAlgorithm::sha224, 0},
        {EDigestAlgorithm::sha256, EDigestAlgorithm::sha256, 32},
        {EDigestAlgorithm::sha384, EDigestAlgorithm::sha256, 48},
        {EDigestAlgorithm::sha512, EDigestAlgorithm::sha512, -2},
    };
    const Bytes message = {'m', 'o', 'd', 'e', 'r', 'n'};
    for (int bits : {2049, 3072}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        RsaPtr rsa = GenerateKey(bits);
        CRSAPublicKey key;
        ASSERT_EQ(key.Import(PublicDer(rsa.get())), pkOK);
        ASSERT_EQ(key.GetBitLength(), static_cast<uint32_t>(bits));
        for (const Row& row : rows) {
            SRsaPssParameters p;
            p.hash = row.hash;
            p.mgfHash = row.mgf;
            const uint32_t emLength = static_cast<uint32_t>(bits - 1 + 7) / 8;
            p.saltLength = row.salt >= 0 ? static_cast<uint32_t>(row.salt)
                                         : emLength - DigestAlgorithmSize(row.hash) - 2;
            SCOPED_TRACE("salt " + std::to_string(p.saltLength));
            const Bytes mHash = Digest(p.hash, message);
            Bytes sig = PssSign(rsa.get(), p, row.salt, mHash);
            EXPECT_EQ(key.VerifyPss(p, mHash.data(), sig.data(), static_cast<uint32_t>(sig.size())),
                      pkOK);
            const CASN1Element encoded = WriteRsaPssParameters(p);
            const CAlgorithmIdentifier algorithm = Identifier(Oid::RsassaPss, &encoded);
            EDigestAlgorithm named = EDigestAlgorithm::md2;
            EXPECT_EQ(Verify(key, algorithm, message, sig, named), pkOK);
            EXPECT_EQ(named, p.hash);
            Bytes otherMessage = message;
            otherMessage[0] ^= 1;
            EXPECT_EQ(Verify(key, algorithm, otherMessage, sig, named), pkBadSignature);
            // Another salt length puts the 01 elsewhere.
            SRsaPssParameters longer = p;
            ++longer.saltLength;
            EXPECT_NE(
                key.VerifyPss(longer, mHash.data(), sig.data(), static_cast<uint32_t>(sig.size())),
                pkOK);
            sig[sig.size() / 2] ^= 0x10;
            EXPECT_NE(key.VerifyPss(p, mHash.data(), sig.data(), static_cast<uint32_t>(sig.size())),
                      pkOK);
        }
    }
}

// PKCS#1 v1.5 with SHA-2 from RSA_sign, through the identifiers with NULL
// and with absent parameters; other parameters are not accepted.
TEST(RsaPublicKey, Pkcs1SignaturesOfLibcryptoAndTheirIdentifiers)
{
    RsaPtr rsa = GenerateKey(3072);
    CRSAPublicKey key;
    ASSERT_EQ(key.Import(PublicDer(rsa.get())), pkOK);
    const Bytes message = {'r', 'e', 'q'};
    struct Row {
        const char* oid;
        EDigestAlgorithm digest;
        int nid;
    };
    const Row rows[] = {
        {Oid::Sha1WithRsaEncryption, EDigestAlgorithm::sha1, NID_sha1},
        {Oid::Sha224WithRsaEncryption, EDigestAlgorithm::sha224, NID_sha224},
        {Oid::Sha256WithRsaEncryption, EDigestAlgorithm::sha256, NID_sha256},
        {Oid::Sha384WithRsaEncryption, EDigestAlgorithm::sha384, NID_sha384},
        {Oid::Sha512WithRsaEncryption, EDigestAlgorithm::sha512, NID_sha512},
    };
    const CASN1Element null;
    const CASN1Element notNull = CBigInteger(0).WriteInteger();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.oid);
        const Bytes digest = Digest(row.digest, message);
        Bytes sig(static_cast<std::size_t>(RSA_size(rsa.get())));
        unsigned int length = 0;
        ASSERT_EQ(RSA_sign(row.nid, digest.data(), static_cast<unsigned int>(digest.size()),
                           sig.data(), &length, rsa.get()),
                  1);
        EDigestAlgorithm named = EDigestAlgorithm::md2;
        EXPECT_EQ(Verify(key, Identifier(row.oid, &null), message, sig, named), pkOK);
        EXPECT_EQ(named, row.digest);
        EXPECT_EQ(Verify(key, Identifier(row.oid, nullptr), message, sig, named), pkOK);
        EXPECT_EQ(Verify(key, Identifier(row.oid, &notNull), message, sig, named),
                  pkInvalidParameters);
        // The same block under another digest's identifier.
        EXPECT_EQ(Verify(key, Identifier(Oid::Md5WithRsaEncryption, &null), message, sig, named),
                  pkBadSignature);
        EXPECT_EQ(named, EDigestAlgorithm::md5);
        // PSS over a PKCS#1 v1.5 block: not a PSS encoding.
        SRsaPssParameters pss;
        pss.hash = pss.mgfHash = row.digest;
        pss.saltLength = 0;
        const CASN1Element encoded = WriteRsaPssParameters(pss);
        EXPECT_EQ(Verify(key, Identifier(Oid::RsassaPss, &encoded), message, sig, named),
                  pkDecodeError);
        // Longer than k, and not below n.
        Bytes longer = sig;
        longer.insert(longer.begin(), 0);
        EXPECT_EQ(Verify(key, Identifier(row.oid, &null), message, longer, named), pkDataTooLong);
        const Bytes top(sig.size(), 0xFF);
        EXPECT_EQ(Verify(key, Identifier(row.oid, &null), message, top, named), pkDecodeError);
    }

    // Identifiers that name no RSA signature this path verifies.
    EDigestAlgorithm named = EDigestAlgorithm::md2;
    const Bytes sig(384, 0x01);
    CAlgorithmIdentifier invalid = Identifier(Oid::Sha256WithRsaEncryption, &null);
    invalid.valid = false;
    EXPECT_EQ(Verify(key, invalid, message, sig, named), pkInvalidParameters);
    EXPECT_EQ(Verify(key, Identifier(Oid::RsaEncryption, &null), message, sig, named),
              pkInvalidParameters);
    EXPECT_EQ(Verify(key, Identifier("1.2.840.10045.4.3.2", nullptr), message, sig, named),
              pkInvalidParameters);
    // RSASSA-PSS needs its parameters beside a signature value.
    EXPECT_EQ(Verify(key, Identifier(Oid::RsassaPss, nullptr), message, sig, named),
              pkInvalidParameters);
    EXPECT_EQ(Verify(key, Identifier(Oid::RsassaPss, &null), message, sig, named),
              pkInvalidParameters);
}

// The largest key: a PKCS#1 v1.5 signature and PSS signatures with the
// longest salt and a short one, made by the openssl command line.
TEST(RsaPublicKey, SignaturesOfAn8192BitKey)
{
    const auto records =
        LoadVectorFile(std::string(VELMORA_SOURCE_DIR) + "/tests/data/rsa/rsa-8192-signatures.txt");
    CRSAPublicKey key;
    Bytes message;
    int checked = 0;
    auto digestOf = [](const std::string& name) {
        return name == "SHA-512" ? EDigestAlgorithm::sha512 : EDigestAlgorithm::sha256;
    };
    for (const VectorRecord& r : records) {
        SCOPED_TRACE(r.Where());
        if (r.Kind() == "KEY") {
            ASSERT_EQ(key.Import(ToBuffer(Hex(r.fields[1]))), pkOK);
            ASSERT_EQ(key.GetBitLength(), 8192u);
        } else if (r.Kind() == "MESSAGE") {
            message = Hex(r.fields[1]);
        } else if (r.Kind() == "PKCS1") {
            const EDigestAlgorithm digest = digestOf(r.fields[1]);
            Bytes sig = Hex(r.fields[2]);
            ASSERT_EQ(sig.size(), 1024u);
            CBuffer info;
            const Bytes hash = Digest(digest, message);
            BuildDigestInfo(DigestAlgorithmOid(digest), hash.data(),
                            static_cast<uint32_t>(hash.size()))
                .Encode(info);
            EXPECT_EQ(key.VerifyPkcs1(info.GetData(), info.GetLength(), sig.data(), 1024), pkOK);
            sig[1023] ^= 1;
            EXPECT_EQ(key.VerifyPkcs1(info.GetData(), info.GetLength(), sig.data(), 1024),
                      pkDecodeError);
            ++checked;
        } else if (r.Kind() == "PSS") {
            SRsaPssParameters p;
            p.hash = p.mgfHash = digestOf(r.fields[1]);
            p.saltLength = static_cast<uint32_t>(std::stoul(r.fields[2]));
            Bytes sig = Hex(r.fields[3]);
            const Bytes hash = Digest(p.hash, message);
            EXPECT_EQ(key.VerifyPss(p, hash.data(), sig.data(), 1024), pkOK);
            sig[0] ^= 1;
            EXPECT_NE(key.VerifyPss(p, hash.data(), sig.data(), 1024), pkOK);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 3);
}

// --- EMSA-PSS-VERIFY, one fault at a time ---

enum class EFault {
    none,
    trailer,       // last byte not BC
    topBit,        // a bit above emBits set in maskedDB
    paddingByte,   // a non-zero byte in the zero padding of DB
    noSeparator,   // 00 where the 01 belongs
    earlySeparator // the 01 one byte early (the salt is one byte longer)
};

// EMSA-PSS-ENCODE (RFC 8017, 9.1.1) with libcrypto's MGF1, and a fault.
Bytes Encode(const SRsaPssParameters& p, const Bytes& mHash, const Bytes& salt, uint32_t emBits,
             EFault fault)
{
    const uint32_t emLength = (emBits + 7) / 8;
    const uint32_t hLen = DigestAlgorithmSize(p.hash);
    Bytes mPrime(8, 0);
    mPrime.insert(mPrime.end(), mHash.begin(), mHash.end());
    mPrime.insert(mPrime.end(), salt.begin(), salt.end());
    const Bytes h = Digest(p.hash, mPrime);
    const uint32_t dbLength = emLength - hLen - 1;
    Bytes db(dbLength, 0);
    const uint32_t separator = dbLength - static_cast<uint32_t>(salt.size()) - 1;
    db[separator] = 0x01;
    std::copy(salt.begin(), salt.end(), db.begin() + separator + 1);
    if (fault == EFault::paddingByte)
        db[separator / 2] = 0x20;
    if (fault == EFault::noSeparator)
        db[separator] = 0x00;
    if (fault == EFault::earlySeparator) {
        db[separator] = 0x00;
        db[separator - 1] = 0x01;
    }
    Bytes mask(dbLength);
    EXPECT_EQ(PKCS1_MGF1(mask.data(), static_cast<long>(dbLength), h.data(),
                         static_cast<long>(hLen), Md(p.mgfHash)),
              0);
    Bytes em(emLength);
    for (uint32_t i = 0; i < dbLength; ++i)
        em[i] = db[i] ^ mask[i];
    const uint32_t topBits = 8 * emLength - emBits;
    em[0] &= static_cast<uint8_t>(0xFF >> topBits);
    if (fault == EFault::topBit)
        em[0] |= 0x80;
    std::copy(h.begin(), h.end(), em.begin() + dbLength);
    em[emLength - 1] = fault == EFault::trailer ? 0xBD : 0xBC;
    return em;
}

TEST(RsaPss, EveryCheckOfTheEncodedMessage)
{
    SRsaPssParameters p;
    p.hash = EDigestAlgorithm::sha256;
    p.mgfHash = EDigestAlgorithm::sha384; // MGF1 with another digest than the message's
    p.saltLength = 32;
    const Bytes mHash = Digest(p.hash, Bytes{'a', 'b', 'c'});
    const Bytes salt(32, 0x5A);
    struct Row {
        EFault fault;
        EPKResult result;
    };
    const Row rows[] = {
        {EFault::none, pkOK},
        {EFault::trailer, pkDecodeError},
        {EFault::topBit, pkDecodeError},
        {EFault::paddingByte, pkDecodeError},
        {EFault::noSeparator, pkDecodeError},
        {EFault::earlySeparator, pkDecodeError},
    };
    for (uint32_t emBits : {2047u, 2048u - 8u, 2044u}) {
        for (const Row& row : rows) {
            SCOPED_TRACE("emBits " + std::to_string(emBits) + ", fault " +
                         std::to_string(static_cast<int>(row.fault)));
            if (row.fault == EFault::topBit && emBits % 8 == 0)
                continue; // no bits above emBits
            const Bytes em = Encode(p, mHash, salt, emBits, row.fault);
            EXPECT_EQ(
                EmsaPssVerify(p, mHash.data(), em.data(), static_cast<uint32_t>(em.size()), emBits),
                row.result);
        }
    }
    const Bytes em = Encode(p, mHash, salt, 2047, EFault::none);
    const auto emLength = static_cast<uint32_t>(em.size());
    // Another digest: well formed, H differs.
    Bytes other = mHash;
    other[0] ^= 1;
    EXPECT_EQ(EmsaPssVerify(p, other.data(), em.data(), emLength, 2047), pkBadSignature);
    // The salt length must match the encoding exactly.
    SRsaPssParameters shorter = p;
    shorter.saltLength = 31;
    EXPECT_EQ(EmsaPssVerify(shorter, mHash.data(), em.data(), emLength, 2047), pkDecodeError);
    // emLen < hLen + sLen + 2, and a length that does not match emBits.
    SRsaPssParameters huge = p;
    huge.saltLength = emLength - 32 - 1;
    EXPECT_EQ(EmsaPssVerify(huge, mHash.data(), em.data(), emLength, 2047), pkDecodeError);
    huge.saltLength = 0xFFFFFFFFu;
    EXPECT_EQ(EmsaPssVerify(huge, mHash.data(), em.data(), emLength, 2047), pkDecodeError);
    EXPECT_EQ(EmsaPssVerify(p, mHash.data(), em.data(), emLength, 2048), pkDecodeError);
    // The longest salt: DB is 01 || salt, no zero padding.
    const Bytes longest(emLength - 32 - 2, 0x33);
    SRsaPssParameters most = p;
    most.saltLength = static_cast<uint32_t>(longest.size());
    const Bytes full = Encode(most, mHash, longest, 2047, EFault::none);
    EXPECT_EQ(EmsaPssVerify(most, mHash.data(), full.data(), emLength, 2047), pkOK);
}

// --- RSASSA-PSS-params ---

CASN1Element Decoded(const std::string& hex)
{
    CASN1Element element;
    EXPECT_TRUE(element.Decode(ToBuffer(Hex(hex)))) << hex;
    return element;
}

TEST(RsaPss, ParametersReader)
{
    // Pieces: sha256 and sha1 identifiers (NULL or absent parameters), MGF1.
    const std::string sha256Null = "300d06096086480165030402010500";
    const std::string sha256Absent = "300b0609608648016503040201";
    const std::string md5 = "300c06082a864886f70d02050500";
    const std::string mgf1Sha256 = "301a06092a864886f70d010108" + sha256Null;
    const std::string mgf1Md5 = "301906092a864886f70d010108" + md5;
    const std::string mgf2Sha256 = "301a06092a864886f70d010109" + sha256Null;
    auto tagged = [](const char* tag, const std::string& inner) {
        char length[3];
        std::snprintf(length, sizeof length, "%02x", static_cast<unsigned>(inner.size() / 2));
        return std::string(tag) + length + inner;
    };
    auto sequence = [&](const std::string& inner) { return tagged("30", inner); };
    const std::string hash = tagged("a0", sha256Null);
    const std::string mgf = tagged("a1", mgf1Sha256);
    const std::string salt32 = tagged("a2", "020120");
    const std::string trailer1 = tagged("a3", "020101");

    struct Good {
        std::string hex;
        EDigestAlgorithm hash;
        EDigestAlgorithm mgf;
        uint32_t salt;
    };
    const Good good[] = {
        {"3000", EDigestAlgorithm::sha1, EDigestAlgorithm::sha1, 20},
        {sequence(hash + mgf + salt32), EDigestAlgorithm::sha256, EDigestAlgorithm::sha256, 32},
        {sequence(tagged("a0", sha256Absent) + mgf + salt32 + trailer1), EDigestAlgorithm::sha256,
         EDigestAlgorithm::sha256, 32},
        {sequence(tagged("a2", "0200")), EDigestAlgorithm::sha1, EDigestAlgorithm::sha1, 0},
        {sequence(mgf), EDigestAlgorithm::sha1, EDigestAlgorithm::sha256, 20},
    };
    for (const Good& row : good) {
        SRsaPssParameters read;
        read.saltLength = 99;
        ASSERT_TRUE(ReadRsaPssParameters(Decoded(row.hex), read)) << row.hex;
        EXPECT_EQ(read.hash, row.hash) << row.hex;
        EXPECT_EQ(read.mgfHash, row.mgf) << row.hex;
        EXPECT_EQ(read.saltLength, row.salt) << row.hex;
    }

    const std::string bad[] = {
        "0500",                                                   // NULL
        "3100",                                                   // SET
        sequence(tagged("a3", "020102")),                         // trailer 2
        sequence(mgf + hash),                                     // out of order
        sequence(hash + hash),                                    // repeated
        sequence(tagged("a4", "020101")),                         // unknown field
        sequence("800101"),                                       // primitive tag
        sequence(tagged("a0", md5)),                              // not a SHA digest
        sequence(tagged("a0", "300d06096086480165030402010400")), // parameters not NULL
        sequence(tagged("a1", mgf2Sha256)),                       // not MGF1
        sequence(tagged("a1", mgf1Md5)),                          // MGF1 with MD5
        sequence(tagged("a1", "300b06092a864886f70d010108")),     // MGF1 without its digest
        sequence(tagged("a2", "0201ff")),                         // negative salt
        sequence(tagged("a2", "02050080000000")),                 // salt of 2^31
        sequence(tagged("a2", "0c0120")),                         // salt not an INTEGER
        sequence(tagged("a0", sha256Null + sha256Null)),          // two elements in [0]
        sequence(hash + "0500"),                                  // a member that is no field
    };
    for (const std::string& hex : bad) {
        SRsaPssParameters read;
        read.hash = EDigestAlgorithm::sha384;
        read.mgfHash = EDigestAlgorithm::sha224;
        read.saltLength = 77;
        EXPECT_FALSE(ReadRsaPssParameters(Decoded(hex), read)) << hex;
        EXPECT_EQ(read.hash, EDigestAlgorithm::sha384) << hex;
        EXPECT_EQ(read.mgfHash, EDigestAlgorithm::sha224) << hex;
        EXPECT_EQ(read.saltLength, 77u) << hex;
    }
    // Content with bytes after the last field that do not parse.
    CASN1Element trailing(Asn1Tag::Sequence);
    const Bytes garbage = Hex(hash + "ff");
    trailing.content = ToBuffer(garbage);
    SRsaPssParameters read;
    EXPECT_FALSE(ReadRsaPssParameters(trailing, read));

    // What WriteRsaPssParameters writes reads back; defaults are omitted.
    SRsaPssParameters written;
    CBuffer der;
    WriteRsaPssParameters(written).Encode(der);
    EXPECT_EQ(ToHex(ToBytes(der)), "3000");
    written.hash = EDigestAlgorithm::sha512;
    written.mgfHash = EDigestAlgorithm::sha384;
    written.saltLength = 0;
    ASSERT_TRUE(ReadRsaPssParameters(WriteRsaPssParameters(written), read));
    EXPECT_EQ(read.hash, EDigestAlgorithm::sha512);
    EXPECT_EQ(read.mgfHash, EDigestAlgorithm::sha384);
    EXPECT_EQ(read.saltLength, 0u);
}

} // namespace
