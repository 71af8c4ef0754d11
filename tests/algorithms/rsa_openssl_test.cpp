// RSA against the openssl command line, both ways: signatures made by
// `openssl dgst -sign` and `openssl pkeyutl -sign` verify here and ours
// verify there; OAEP ciphertexts open on the other side in both
// directions; generated keys pass `openssl rsa -check`. Key generation is
// also replayed with libcrypto's big numbers from the same random bytes.
#include "quillet/digest_info.h"
#include "quillet/rc4_generator.h"
#include "quillet/rsa_oaep.h"
#include "quillet/rsa_signature.h"
#include "quillet/sha1.h"

#include "support/rsa_test_support.h"
#include "support/temp_folder.h"
#include "support/vector_file.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using namespace VelmoraTest;

// A scratch directory for the files exchanged with openssl.
class RsaOpenSsl : public ::testing::Test {
protected:
    // Every exchanged file lives in folder_, so names such as "key.pem" are reused and overwritten
    // by each step and by each pass of a loop.
    std::string Path(const std::string& name) const { return folder_.File(name); }

    // Runs an openssl command (arguments already quoted as needed); true on
    // exit status 0. Its output goes to out when given.
    bool OpenSsl(const std::string& arguments, std::string* out = nullptr) const
    {
        // Only stderr is redirected, to a file in the scratch folder. stdout comes back through
        // the pipe, so a printed verdict can be checked as text while a failure still reports
        // openssl's error output.
        const std::string command = "openssl " + arguments + " 2>" + Path("stderr.txt");
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return false;
        std::string text;
        char chunk[512];
        std::size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
            text.append(chunk, n);
        // pclose returns the wait status, which is 0 only for a normal exit with code 0.
        const int status = pclose(pipe);
        // out is filled even when the command failed, so a caller's later text check can show what
        // was printed.
        if (out != nullptr)
            *out = text;
        if (status != 0)
            ADD_FAILURE() << command << " failed:\n" << ReadText("stderr.txt");
        return status == 0;
    }

    void Write(const std::string& name, const Bytes& bytes) const
    {
        // Binary mode keeps every byte as it is. The stream closes when f leaves scope, before
        // openssl reads the file.
        std::ofstream f(Path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    Bytes Read(const std::string& name) const
    {
        std::ifstream f(Path(name), std::ios::binary);
        // istreambuf_iterator reads raw bytes, including zeros and whitespace. A missing file
        // gives an empty Bytes.
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string ReadText(const std::string& name) const
    {
        const Bytes b = Read(name);
        return std::string(b.begin(), b.end());
    }

    // An openssl key of the given size, as PEM and as our DER halves. The
    // private key import wants p > q, which openssl does not promise: draw
    // again until it holds.
    void MakeKey(uint32_t bits, CRSABase& rsa)
    {
        // Each attempt regenerates key.pem and rewrites the three files derived from it, so a
        // retried draw never mixes the halves of two keys.
        for (int attempt = 0; attempt < 20; ++attempt) {
            ASSERT_TRUE(OpenSsl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" +
                                std::to_string(bits) + " -out " + Path("key.pem")));
            // -traditional keeps the PKCS#1 RSAPrivateKey structure rather than PKCS#8, and
            // -RSAPublicKey_out gives the bare PKCS#1 public key. pub.pem is the
            // SubjectPublicKeyInfo PEM that openssl's verify and encrypt commands take.
            ASSERT_TRUE(OpenSsl("rsa -in " + Path("key.pem") + " -traditional -outform DER -out " +
                                Path("key.der")));
            ASSERT_TRUE(OpenSsl("rsa -in " + Path("key.pem") +
                                " -RSAPublicKey_out -outform DER -out " + Path("pub.der")));
            ASSERT_TRUE(OpenSsl("rsa -in " + Path("key.pem") + " -pubout -out " + Path("pub.pem")));
            // The public half holds only n and e, so its import must succeed on every draw; only
            // the private import decides a retry.
            ASSERT_EQ(rsa.ImportPublicKey(ToBuffer(Read("pub.der"))), pkOK);
            if (rsa.ImportPrivateKey(ToBuffer(Read("key.der"))) == pkOK) {
                ASSERT_TRUE(rsa.CheckKeyPair());
                return;
            }
        }
        // FAIL inside a void helper returns only from MakeKey, so callers test HasFatalFailure
        // afterwards.
        FAIL() << "no openssl key with p > q in 20 draws";
    }

    CTempFolder folder_{"velmora-rsa"};
};

// Wraps the SHA-1 of the message in a DER DigestInfo (algorithm identifier plus 20-byte digest).
// This is the block that openssl dgst -sha1 -sign pads and signs, so Verify and Sign here get the
// same input as openssl.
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

TEST_F(RsaOpenSsl, SignaturesBothWays)
{
    for (uint32_t bits : {1024u, 2048u}) {
        CRSASignature rsa;
        MakeKey(bits, rsa);
        // MakeKey's fatal assertions return only from MakeKey itself, so the test has to check for
        // them and stop here.
        if (HasFatalFailure())
            return;
        const Bytes message = {'r', 'e', 'q', 'u', 'e', 's', 't', ' ', 'b', 'o', 'd', 'y'};
        Write("message", message);
        const Bytes info = Sha1DigestInfo(message);

        // openssl dgst: SHA-1 DigestInfo content.
        ASSERT_TRUE(OpenSsl("dgst -sha1 -sign " + Path("key.pem") + " -out " + Path("sig1") + " " +
                            Path("message")));
        const Bytes sig1 = Read("sig1");
        EXPECT_EQ(rsa.Verify(info.data(), static_cast<uint32_t>(info.size()), sig1.data(),
                             static_cast<uint32_t>(sig1.size())),
                  pkOK)
            << bits;
        // Our signature over the same DigestInfo is the same bytes (PKCS#1
        // v1.5 is deterministic) and openssl accepts it.
        CBuffer ours;
        ASSERT_EQ(rsa.Sign(info.data(), static_cast<uint32_t>(info.size()), ours), pkOK);
        // The two signatures can be equal only if both sides build the same DigestInfo and padding
        // under the same private key.
        EXPECT_EQ(ToBytes(ours), sig1);
        Write("sig2", ToBytes(ours));
        std::string verdict;
        EXPECT_TRUE(OpenSsl("dgst -sha1 -verify " + Path("pub.pem") + " -signature " +
                                Path("sig2") + " " + Path("message"),
                            &verdict));
        // The exit status is already checked inside OpenSsl; the printed verdict confirms that the
        // verification step itself succeeded.
        EXPECT_NE(verdict.find("Verified OK"), std::string::npos) << verdict;

        // openssl pkeyutl over a bare 16-byte value (the card-signature form).
        const Bytes bare = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
        Write("bare", bare);
        // With no digest option, pkeyutl places the 16 input bytes as they are inside the PKCS#1
        // type-1 padding, so Verify is given the bare bytes and not a DigestInfo.
        ASSERT_TRUE(OpenSsl("pkeyutl -sign -inkey " + Path("key.pem") +
                            " -pkeyopt rsa_padding_mode:pkcs1 -in " + Path("bare") + " -out " +
                            Path("sig3")));
        const Bytes sig3 = Read("sig3");
        EXPECT_EQ(rsa.Verify(bare.data(), 16, sig3.data(), static_cast<uint32_t>(sig3.size())),
                  pkOK);
        ASSERT_EQ(rsa.Sign(bare.data(), 16, ours), pkOK);
        Write("sig4", ToBytes(ours));
        EXPECT_TRUE(OpenSsl("pkeyutl -verify -inkey " + Path("key.pem") +
                                " -pkeyopt rsa_padding_mode:pkcs1 -in " + Path("bare") +
                                " -sigfile " + Path("sig4"),
                            &verdict));
        EXPECT_NE(verdict.find("Verified Successfully"), std::string::npos) << verdict;
    }
}

TEST_F(RsaOpenSsl, OaepBothWays)
{
    // The seeded generator supplies the OAEP encryption randomness; the keys themselves come from
    // openssl.
    CRC4Generator generator;
    generator.SetSeed("openssl oaep", 12);
    for (uint32_t bits : {1024u, 2048u}) {
        CRSAEncryptionOAEP oaep(&generator);
        // 30 00 is an empty DER SEQUENCE. An RSAES-OAEP-params value with every field absent means
        // SHA-1 and MGF1 with SHA-1, the same choices that oaepOptions passes to openssl.
        const uint8_t parameters[] = {0x30, 0x00};
        ASSERT_EQ(oaep.SetParameters(CBuffer(parameters, 2)), pkOK);
        MakeKey(bits, oaep);
        if (HasFatalFailure())
            return;
        const uint32_t k = bits / 8;
        const std::string oaepOptions = " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1"
                                        " -pkeyopt rsa_mgf1_md:sha1";
        // k - 42 is the longest OAEP message with SHA-1, which is k - 2*20 - 2: 86 bytes for a
        // 1024-bit key and 214 bytes for a 2048-bit key. Length 0 checks the empty message.
        for (uint32_t length : {0u, 1u, 16u, k - 42}) {
            Bytes message(length);
            for (uint32_t i = 0; i < length; ++i)
                message[i] = static_cast<uint8_t>(i * 7 + 1);
            CBuffer cipher;
            ASSERT_EQ(oaep.Encrypt(message.data(), length, cipher), pkOK);
            // OAEP ciphertexts are randomised, so each direction is checked by decrypting on the
            // other side rather than by comparing ciphertext bytes.
            Write("ours.bin", ToBytes(cipher));
            ASSERT_TRUE(OpenSsl("pkeyutl -decrypt -inkey " + Path("key.pem") + oaepOptions +
                                " -in " + Path("ours.bin") + " -out " + Path("plain.bin")));
            EXPECT_EQ(Read("plain.bin"), message) << bits << "-bit key, " << length << " bytes";

            Write("message.bin", message);
            ASSERT_TRUE(OpenSsl("pkeyutl -encrypt -pubin -inkey " + Path("pub.pem") + oaepOptions +
                                " -in " + Path("message.bin") + " -out " + Path("theirs.bin")));
            const Bytes theirs = Read("theirs.bin");
            CBuffer plain;
            ASSERT_EQ(oaep.Decrypt(theirs.data(), static_cast<uint32_t>(theirs.size()), plain),
                      pkOK);
            EXPECT_EQ(ToBytes(plain), message) << bits << "-bit key, " << length << " bytes";
        }
    }
}

TEST_F(RsaOpenSsl, GeneratedKeysPassTheKeyCheck)
{
    CRC4Generator generator;
    generator.SetSeed("openssl check", 13);
    // A size of 1023 makes the two primes unequal in size; the -text header below checks that the
    // modulus still has exactly 1023 bits.
    for (uint32_t bits : {512u, 1023u, 2048u}) {
        CRSASignature rsa(&generator);
        ASSERT_EQ(rsa.GenerateKeyPair(bits), pkOK);
        CBuffer der;
        ASSERT_EQ(rsa.ExportPrivateKey(der), pkOK);
        Write("generated.der", ToBytes(der));
        std::string verdict;
        EXPECT_TRUE(
            OpenSsl("rsa -inform DER -in " + Path("generated.der") + " -check -noout", &verdict));
        EXPECT_NE(verdict.find("RSA key ok"), std::string::npos) << bits << ": " << verdict;
        std::string text;
        ASSERT_TRUE(
            OpenSsl("rsa -inform DER -in " + Path("generated.der") + " -text -noout", &text));
        EXPECT_NE(text.find("Private-Key: (" + std::to_string(bits) + " bit"), std::string::npos)
            << text;
        EXPECT_NE(text.find("publicExponent: 65537"), std::string::npos);
    }
}

// The strong-prime key construction written again on libcrypto's big
// numbers: the same draws from an RC4 generator seeded alike must give the
// same key, number for number.
class ReferenceKeyGeneration {
public:
    // The generator is held by reference and must outlive this object. Each Draw takes bytes from
    // it in the order that the key generation under test must also follow.
    explicit ReferenceKeyGeneration(IRandomGenerator& generator) : generator_(generator) { }
    ~ReferenceKeyGeneration() { BN_CTX_free(ctx_); }
    ReferenceKeyGeneration(const ReferenceKeyGeneration&) = delete;
    ReferenceKeyGeneration& operator=(const ReferenceKeyGeneration&) = delete;

    // RSAPrivateKey DER of the key of `bits` bits.
    CBuffer Generate(int bits)
    {
        // e is set before any draw, and p is drawn before q; the comparison of byte streams in the
        // test relies on this order.
        Number e = Make();
        BN_set_word(e.get(), 65537);
        // For odd sizes p gets the larger half: 1025 bits gives p 513 bits and q 512 bits.
        Number p = Prime(bits - bits / 2, e.get());
        Number q = Prime(bits / 2, e.get());
        // For even sizes both primes have the same bit count, so either one can be larger; the
        // swap makes p > q.
        if (BN_cmp(p.get(), q.get()) < 0)
            std::swap(p, q);
        Number n = Make(), phi = Make(), pm1 = Make(), qm1 = Make(), d = Make(), dp = Make(),
               dq = Make(), qinv = Make();
        BN_mul(n.get(), p.get(), q.get(), ctx_);
        BN_sub(pm1.get(), p.get(), BN_value_one());
        BN_sub(qm1.get(), q.get(), BN_value_one());
        BN_mul(phi.get(), pm1.get(), qm1.get(), ctx_);
        // d is the inverse of e modulo (p-1)(q-1), so the DER comparison below passes only if the
        // key under test uses the same d.
        BN_mod_inverse(d.get(), e.get(), phi.get(), ctx_);
        BN_mod(dp.get(), d.get(), pm1.get(), ctx_);
        BN_mod(dq.get(), d.get(), qm1.get(), ctx_);
        // qinv = q^-1 mod p, the CRT coefficient that pairs with p > q.
        BN_mod_inverse(qinv.get(), q.get(), p.get(), ctx_);
        return PrivateKeyDer(BytesOf(n), BytesOf(e), BytesOf(d), BytesOf(p), BytesOf(q),
                             BytesOf(dp), BytesOf(dq), BytesOf(qinv));
    }

private:
    using Number = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
    // BN_clear_free zeroes a number's words before freeing it.
    Number Make() { return Number(BN_new(), &BN_clear_free); }
    static Bytes BytesOf(const Number& x)
    {
        // BN_bn2bin writes the minimal big-endian form with no leading zeros, so each field is as
        // long as its value.
        Bytes out(static_cast<std::size_t>(BN_num_bytes(x.get())));
        BN_bn2bin(x.get(), out.data());
        return out;
    }
    Number Draw(int byteCount)
    {
        Bytes bytes(static_cast<std::size_t>(byteCount));
        // This uses EXPECT rather than ASSERT because the function returns a value; a failed draw
        // is reported and generation carries on.
        EXPECT_TRUE(generator_.GetBytes(bytes.data(), static_cast<uint32_t>(byteCount)));
        Number x = Make();
        BN_bin2bn(bytes.data(), byteCount, x.get());
        return x;
    }
    // BN_check_prime returns 1 for a probable prime, 0 for a composite and -1 on error; only 1
    // counts as prime.
    bool IsPrime(const BIGNUM* x) { return BN_check_prime(x, ctx_, nullptr) == 1; }
    Number Auxiliary()
    {
        // 13 bytes give 104 bits. Setting bit 103 fixes the top bit, so the number has exactly 104
        // bits. Setting bit 0 makes the start odd, so adding 2 visits only odd numbers.
        Number x = Draw(13);
        BN_set_bit(x.get(), 103);
        BN_set_bit(x.get(), 0);
        while (!IsPrime(x.get()))
            BN_add_word(x.get(), 2);
        return x;
    }
    Number Prime(int b, const BIGNUM* e)
    {
        for (;;) {
            // (b + 7) / 8 bytes cover b bits; for example, 513 bits needs 65 bytes, and the mask
            // then clears the 7 extra high bits.
            Number xp = Draw((b + 7) / 8);
            BN_mask_bits(xp.get(), b);
            // With its two top bits set, xp is at least 3 * 2^(b-2), so the product of two such
            // primes reaches the full bit length of the modulus.
            BN_set_bit(xp.get(), b - 1);
            BN_set_bit(xp.get(), b - 2);
            BN_set_bit(xp.get(), 0);
            Number p1 = Auxiliary();
            Number p2 = Auxiliary();
            Number p1p2 = Make(), a = Make(), c = Make(), r = Make(), y = Make(), g = Make(),
                   ym1 = Make();
            BN_mul(p1p2.get(), p1.get(), p2.get(), ctx_);
            // a = p2 * (p2^-1 mod p1) is 1 mod p1 and 0 mod p2; likewise c below is 0 mod p1 and 1
            // mod p2.
            BN_mod_inverse(a.get(), p2.get(), p1.get(), ctx_);
            BN_mul(a.get(), a.get(), p2.get(), ctx_);
            BN_mod_inverse(c.get(), p1.get(), p2.get(), ctx_);
            BN_mul(c.get(), c.get(), p1.get(), ctx_);
            // r = a - c mod p1p2 gives r ≡ 1 mod p1 and r ≡ -1 mod p2. So every y ≡ r has p1
            // dividing y - 1 and p2 dividing y + 1.
            BN_sub(r.get(), a.get(), c.get());
            BN_nnmod(r.get(), r.get(), p1p2.get(), ctx_);
            // y is xp rounded down to a multiple of p1p2, plus r, so it lies within p1p2 of xp and
            // is still ≡ r.
            BN_mod(y.get(), xp.get(), p1p2.get(), ctx_);
            BN_sub(y.get(), xp.get(), y.get());
            BN_add(y.get(), y.get(), r.get());
            // p1p2 is odd, so adding it once makes y odd without changing y mod p1p2.
            if (!BN_is_odd(y.get()))
                BN_add(y.get(), y.get(), p1p2.get());
            BN_lshift1(p1p2.get(), p1p2.get()); // the step, 2 p1 p2
            // Steps of 2 p1 p2 keep y odd and keep its residues. Once y grows past b bits, the
            // candidate is dropped and new values of xp, p1 and p2 are drawn.
            while (BN_num_bits(y.get()) <= b) {
                BN_sub(ym1.get(), y.get(), BN_value_one());
                // gcd(y - 1, e) = 1 is needed for e to be invertible modulo (p-1)(q-1).
                BN_gcd(g.get(), ym1.get(), e, ctx_);
                if (BN_is_one(g.get()) && IsPrime(y.get()))
                    return y;
                BN_add(y.get(), y.get(), p1p2.get());
            }
        }
    }

    IRandomGenerator& generator_;
    BN_CTX* ctx_ = BN_CTX_new();
};

TEST(RsaKeyGenerationReference, SameDrawsGiveTheSameKey)
{
    struct Row {
        uint32_t bits;
        const char* seed;
    } rows[] = {{512, "reference 512"}, {1025, "reference 1025"}, {1536, "reference 1536"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        // Using strlen makes the seed length follow the string; for example, "reference 512" gives
        // 13.
        const auto seedLength = static_cast<uint32_t>(std::strlen(row.seed));
        CRC4Generator ours;
        ours.SetSeed(row.seed, seedLength);
        CRSASignature rsa(&ours);
        ASSERT_EQ(rsa.GenerateKeyPair(row.bits), pkOK);
        CBuffer der;
        ASSERT_EQ(rsa.ExportPrivateKey(der), pkOK);

        CRC4Generator theirs;
        theirs.SetSeed(row.seed, seedLength);
        ReferenceKeyGeneration reference(theirs);
        EXPECT_EQ(ToHex(ToBytes(der)),
                  ToHex(ToBytes(reference.Generate(static_cast<int>(row.bits)))));
        // Both consumed the same number of bytes.
        uint8_t next[2][8];
        // If either side drew a different number of bytes, the two streams are out of step and the
        // next 8 bytes differ, even when the keys matched.
        ours.GetBytes(next[0], 8);
        theirs.GetBytes(next[1], 8);
        EXPECT_EQ(std::memcmp(next[0], next[1], 8), 0);
    }
}

} // namespace
