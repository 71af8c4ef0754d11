// Project Wycheproof's RSA vectors (PKCS#1 v1.5 signatures, OAEP with
// SHA-1), run from their JSON files. Every verdict must match except the
// ones where this library's rules differ by design:
//   - a block whose content is a bare digest verifies (callers retry with
//     the bare digest after the DigestInfo);
//   - the OAEP label is always empty;
//   - keys over 2048 bits are refused at import.
// Digests other than SHA-1 (the signature files use SHA-256 and SHA-512)
// come from the test toolchain's libcrypto; the block check of Verify does
// not depend on the hash.
//
// The wider public path, CRSAPublicKey (keys up to 8192 bits, PKCS#1 v1.5
// with SHA-2 and RSASSA-PSS), runs the files of wycheproof-modern/ through
// VerifySignature, digests its own: there every verdict must match, and
// the one kind of "acceptable" case, MissingNull (a DigestInfo without the
// NULL parameters), is refused (the DigestInfo is compared exactly as it is
// built, with NULL).
#include "quillet/algorithm_identifier.h"
#include "quillet/base64.h"
#include "quillet/digest_info.h"
#include "quillet/oids.h"
#include "quillet/rsa_oaep.h"
#include "quillet/rsa_pss.h"
#include "quillet/rsa_public_key.h"
#include "quillet/rsa_signature.h"

#include "support/json_value.h"
#include "support/montgomery_paths.h"
#include "support/rsa_test_support.h"
#include "support/vector_file.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using namespace VelmoraTest;

// A failed load is recorded as a non-fatal failure tagged with the file name, and the root is
// still returned. Callers therefore check testGroups themselves before relying on its contents.
JsonValue LoadWycheproof(const char* name, const char* folder = "wycheproof/")
{
    JsonValue root;
    EXPECT_TRUE(LoadJsonFile(VectorPath(std::string(folder) + name), root)) << name;
    return root;
}

// The digest and its dotted OID come from the same FindHash entry. The bytes hashed by OpenSSL and
// the algorithm named inside the DigestInfo therefore always agree.
struct HashInfo {
    const EVP_MD* md;
    const char* oid;
};

// Translates a Wycheproof hash name into an OpenSSL digest and its OID. An unknown name returns
// false and leaves out unchanged, which the callers turn into an ASSERT.
bool FindHash(const std::string& name, HashInfo& out)
{
    // Function pointers to the EVP getters are stored rather than their results; the getter runs
    // on each successful lookup.
    static const std::map<std::string, std::pair<const EVP_MD* (*)(), const char*>> kHashes = {
        {"SHA-1", {&EVP_sha1, "1.3.14.3.2.26"}},
        {"SHA-224", {&EVP_sha224, "2.16.840.1.101.3.4.2.4"}},
        {"SHA-256", {&EVP_sha256, "2.16.840.1.101.3.4.2.1"}},
        {"SHA-384", {&EVP_sha384, "2.16.840.1.101.3.4.2.2"}},
        {"SHA-512", {&EVP_sha512, "2.16.840.1.101.3.4.2.3"}},
    };
    auto it = kHashes.find(name);
    if (it == kHashes.end())
        return false;
    out = {it->second.first(), it->second.second};
    return true;
}

// One-shot EVP_Digest into a stack buffer sized for the largest digest, trimmed to the reported
// length. For example, SHA-256 gives 32 bytes and SHA-512 gives 64.
Bytes Digest(const HashInfo& hash, const Bytes& message)
{
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(message.data(), message.size(), out, &length, hash.md, nullptr), 1);
    return Bytes(out, out + length);
}

// Produces the DER DigestInfo that a PKCS#1 v1.5 block carries. BuildDigestInfo encodes it into a
// CBuffer, which is copied out as Bytes.
Bytes DigestInfoDer(const HashInfo& hash, const Bytes& digest)
{
    CBuffer der;
    BuildDigestInfo(hash.oid, digest.data(), static_cast<uint32_t>(digest.size())).Encode(der);
    return ToBytes(der);
}

// The request-signature flow: DigestInfo first, then the bare digest.
bool Accepts(const CRSASignature& rsa, const HashInfo& hash, const Bytes& message,
             const Bytes& signature)
{
    // The hashing happens here, not in Verify. Verify only compares the recovered block content
    // with the bytes it is given.
    const Bytes digest = Digest(hash, message);
    const Bytes info = DigestInfoDer(hash, digest);
    const auto sigLength = static_cast<uint32_t>(signature.size());
    // The DigestInfo form is tried first, and a match short-circuits the fallback.
    if (rsa.Verify(info.data(), static_cast<uint32_t>(info.size()), signature.data(), sigLength) ==
        pkOK)
        return true;
    // This runs only when the DigestInfo form is refused. A signature whose block holds the bare
    // digest is therefore reported as accepted; tc 238 of the SHA-256 file is the expected
    // disagreement this produces.
    return rsa.Verify(digest.data(), static_cast<uint32_t>(digest.size()), signature.data(),
                      sigLength) == pkOK;
}

// Scans the test's flags array for an exact string match. A test carrying several flags matches
// any one of them.
bool HasFlag(const JsonValue& test, const char* flag)
{
    for (const JsonValue& f : test["flags"].Items()) {
        if (f.Text() == flag)
            return true;
    }
    return false;
}

// Keeps every line that does not begin with five dashes (the BEGIN/END armour) and joins them
// without separators before base64 decoding. A last line with no trailing newline is still taken,
// because end falls back to the string's size.
Bytes PemBody(const std::string& pem)
{
    std::string body;
    std::size_t start = 0;
    while (start < pem.size()) {
        std::size_t end = pem.find('\n', start);
        if (end == std::string::npos)
            end = pem.size();
        const std::string line = pem.substr(start, end - start);
        // rfind with start position 0 acts as a prefix test: it returns 0 only when the line
        // starts with the dashes.
        if (line.rfind("-----", 0) != 0)
            body += line;
        // When end is the string's size, start moves one past it and the loop stops.
        start = end + 1;
    }
    CBuffer der;
    EXPECT_TRUE(DecodeBase64(der, body.c_str()));
    return ToBytes(der);
}

// run counts every test case seen, across all files sharing the tally. disagreements is a set, so
// comparing it with an expected set ignores order and duplicates.
struct Tally {
    int run = 0;
    std::set<std::string> disagreements; // "file:tcId"
};

// Signature verification files: one public key per group.
void RunVerifyFile(const char* file, Tally& tally)
{
    const JsonValue root = LoadWycheproof(file);
    ASSERT_FALSE(root["testGroups"].Items().empty()) << file;
    for (const JsonValue& group : root["testGroups"].Items()) {
        HashInfo hash;
        ASSERT_TRUE(FindHash(group["sha"].Text(), hash)) << group["sha"].Text();
        // The two signature files use different schemas: publicKeyAsn with keySize, or keyAsn with
        // the lowercase keysize. Whichever name is present is used.
        const JsonValue& keyAsn =
            group.Has("publicKeyAsn") ? group["publicKeyAsn"] : group["keyAsn"];
        const int64_t keySize =
            group.Has("keySize") ? group["keySize"].Int() : group["keysize"].Int();
        CRSASignature rsa;
        const EPKResult imported = rsa.ImportPublicKey(ToBuffer(Hex(keyAsn.Text())));
        // Import must succeed exactly when the key is at most 2048 bits. For example, a 3072-bit
        // group must come back as pkInvalidKey, and a 2048-bit group as pkOK.
        EXPECT_EQ(imported, keySize <= 2048 ? pkOK : pkInvalidKey) << file << " key of " << keySize;
        for (const JsonValue& test : group["tests"].Items()) {
            ++tally.run;
            const std::string id = std::string(file) + ":" + std::to_string(test["tcId"].Int());
            // When the key was refused, every test in the group counts as rejected. The valid ones
            // then land in disagreements, and CheckSignatureVerification lists them as expected.
            const bool accepted = imported == pkOK &&
                Accepts(rsa, hash, Hex(test["msg"].Text()), Hex(test["sig"].Text()));
            const std::string& result = test["result"].Text();
            // Acceptable cases never reach the tally. Only the flagged kinds below are pinned, and
            // any other acceptable case may go either way.
            if (result == "acceptable") {
                // Pinned outcomes of the legacy cases.
                if (HasFlag(test, "MissingNull")) {
                    EXPECT_FALSE(accepted) << id;
                }
                // These three kinds must verify, but only under a key that imported, since
                // otherwise nothing can be accepted.
                if (imported == pkOK &&
                    (HasFlag(test, "SmallModulus") || HasFlag(test, "SmallPublicKey") ||
                     HasFlag(test, "WeakHash"))) {
                    EXPECT_TRUE(accepted) << id;
                }
                continue;
            }
            // A valid test must be accepted and an invalid one rejected; any mismatch is recorded
            // under the file:tcId key.
            if (accepted != (result == "valid"))
                tally.disagreements.insert(id);
        }
    }
}

void CheckSignatureVerification()
{
    Tally tally;
    RunVerifyFile("rsa_signature_2048_sha256_test.json", tally);
    RunVerifyFile("rsa_signature_test.json", tally);
    // Each file's test count is checked, so a vector file that changes size fails here instead of
    // silently shifting the expected set.
    EXPECT_EQ(tally.run, 259 + 377);

    // Only the listed differences: the bare-digest block, and the valid
    // signatures of keys over 2048 bits in the older file.
    std::set<std::string> expected = {"rsa_signature_2048_sha256_test.json:238"};
    // The older file is read a second time to derive the expected disagreements instead of listing
    // tcIds by hand. Its groups use the lowercase keysize field.
    const JsonValue old = LoadWycheproof("rsa_signature_test.json");
    for (const JsonValue& group : old["testGroups"].Items()) {
        if (group["keysize"].Int() <= 2048)
            continue;
        for (const JsonValue& test : group["tests"].Items()) {
            if (test["result"].Text() == "valid")
                expected.insert("rsa_signature_test.json:" + std::to_string(test["tcId"].Int()));
        }
    }
    // One bare-digest case plus 42 valid tests under keys over 2048 bits gives 43.
    EXPECT_EQ(expected.size(), 43u); // tc 238 and 42 valid large-key cases
    // Set equality fails on a missing expected disagreement as well as on any extra one.
    EXPECT_EQ(tally.disagreements, expected);
}

TEST(RsaWycheproof, SignatureVerification)
{
    // The whole check is repeated through ForEachMontgomeryPath, so every path it drives must
    // reach the same verdicts.
    VelmoraTest::ForEachMontgomeryPath(&CheckSignatureVerification);
}

// A signature shorter than k bytes is read as a smaller number: the small
// signature of tc 258 (e = 3) still verifies without its leading zeros.
TEST(RsaWycheproof, ShortSignatureStillVerifies)
{
    const JsonValue root = LoadWycheproof("rsa_signature_2048_sha256_test.json");
    bool found = false;
    for (const JsonValue& group : root["testGroups"].Items()) {
        for (const JsonValue& test : group["tests"].Items()) {
            if (test["tcId"].Int() != 258)
                continue;
            found = true;
            HashInfo hash;
            ASSERT_TRUE(FindHash(group["sha"].Text(), hash));
            CRSASignature rsa;
            ASSERT_EQ(rsa.ImportPublicKey(ToBuffer(Hex(group["publicKeyAsn"].Text()))), pkOK);
            Bytes sig = Hex(test["sig"].Text());
            // The signature as stored is the full k = 256 bytes of a 2048-bit key.
            ASSERT_EQ(sig.size(), 256u);
            std::size_t zeros = 0;
            while (zeros < sig.size() && sig[zeros] == 0)
                ++zeros;
            // At least 100 leading zero bytes means the signature integer is far below the
            // modulus.
            EXPECT_GE(zeros, 100u);
            // Dropping leading zeros leaves the integer's value unchanged, so both forms must get
            // the same verdict.
            const Bytes stripped(sig.begin() + static_cast<std::ptrdiff_t>(zeros), sig.end());
            const Bytes message = Hex(test["msg"].Text());
            EXPECT_TRUE(Accepts(rsa, hash, message, sig));
            EXPECT_TRUE(Accepts(rsa, hash, message, stripped));
        }
    }
    EXPECT_TRUE(found);
}

// Signature generation: Sign reproduces every SHA-1 signature and the
// verification flow accepts it.
void CheckSignatureGeneration()
{
    int signatures = 0;
    for (const char* file :
         {"rsa_pkcs1_1024_sig_gen_test.json", "rsa_pkcs1_2048_sig_gen_test.json"}) {
        const JsonValue root = LoadWycheproof(file);
        for (const JsonValue& group : root["testGroups"].Items()) {
            // Only SHA-1 groups are signed here; the other groups of these files are skipped.
            if (group["sha"].Text() != "SHA-1")
                continue;
            HashInfo hash;
            ASSERT_TRUE(FindHash("SHA-1", hash));
            CRSASignature rsa;
            // The private key, decoded from PEM, is what Sign uses. The public key imported next
            // is what the Accepts round trip verifies with.
            ASSERT_EQ(rsa.ImportPrivateKey(ToBuffer(PemBody(group["privateKeyPem"].Text()))), pkOK)
                << file;
            ASSERT_EQ(rsa.ImportPublicKey(ToBuffer(Hex(group["keyAsn"].Text()))), pkOK) << file;
            EXPECT_TRUE(rsa.CheckKeyPair());
            for (const JsonValue& test : group["tests"].Items()) {
                const std::string id = std::string(file) + ":" + std::to_string(test["tcId"].Int());
                const Bytes message = Hex(test["msg"].Text());
                const Bytes info = DigestInfoDer(hash, Digest(hash, message));
                CBuffer signature;
                ASSERT_EQ(rsa.Sign(info.data(), static_cast<uint32_t>(info.size()), signature),
                          pkOK)
                    << id;
                // PKCS#1 v1.5 signing is deterministic, so the hex must match the file's text
                // exactly, including letter case.
                EXPECT_EQ(ToHex(ToBytes(signature)), test["sig"].Text()) << id;
                EXPECT_TRUE(Accepts(rsa, hash, message, Hex(test["sig"].Text()))) << id;
                ++signatures;
            }
        }
    }
    // Across both files, 16 SHA-1 signatures are expected.
    EXPECT_EQ(signatures, 16);
}

TEST(RsaWycheproof, SignatureGeneration)
{
    VelmoraTest::ForEachMontgomeryPath(&CheckSignatureGeneration);
}

// Rebuilds a private key DER from the group's hex fields. They are passed to PrivateKeyDer in the
// RSAPrivateKey order: modulus, exponents, primes, CRT exponents, coefficient.
CBuffer OaepPrivateKey(const JsonValue& key)
{
    auto field = [&](const char* name) { return Hex(key[name].Text()); };
    return PrivateKeyDer(field("modulus"), field("publicExponent"), field("privateExponent"),
                         field("prime1"), field("prime2"), field("exponent1"), field("exponent2"),
                         field("coefficient"));
}

void CheckOaepDecryption()
{
    int run = 0;
    int labelled = 0;
    for (const char* file : {"rsa_oaep_2048_sha1_mgf1sha1_test.json", "rsa_oaep_misc_test.json"}) {
        const JsonValue root = LoadWycheproof(file);
        for (const JsonValue& group : root["testGroups"].Items()) {
            // Only groups using SHA-1 for both the hash and MGF1, with keys of at most 2048 bits,
            // are run; the rest would hit the library's limits.
            if (group["sha"].Text() != "SHA-1" || group["mgfSha"].Text() != "SHA-1" ||
                group["keySize"].Int() > 2048)
                continue;
            CRSAEncryptionOAEP oaep;
            const uint8_t parameters[] = {0x30, 0x00};
            // The same fixed two-byte parameter block is set for every group, before the key is
            // imported.
            ASSERT_EQ(oaep.SetParameters(CBuffer(parameters, 2)), pkOK);
            ASSERT_EQ(oaep.ImportPrivateKey(OaepPrivateKey(group["privateKey"])), pkOK) << file;
            // k is the modulus length in bytes, rounded up. For example, (2048 + 7) / 8 = 256.
            const uint32_t k = static_cast<uint32_t>((group["keySize"].Int() + 7) / 8);
            for (const JsonValue& test : group["tests"].Items()) {
                ++run;
                const std::string id = std::string(file) + ":" + std::to_string(test["tcId"].Int());
                const Bytes ct = Hex(test["ct"].Text());
                CBuffer plain;
                const EPKResult r =
                    oaep.Decrypt(ct.data(), static_cast<uint32_t>(ct.size()), plain);
                const bool hasLabel = !test["label"].Text().empty();
                // A valid ciphertext without a label must decrypt to exactly the expected message.
                if (test["result"].Text() == "valid" && !hasLabel) {
                    ASSERT_EQ(r, pkOK) << id;
                    EXPECT_EQ(ToHex(ToBytes(plain)), test["msg"].Text()) << id;
                } else if (hasLabel) {
                    ++labelled;
                    EXPECT_EQ(r, pkDecodeError) << id << " (the label is always empty)";
                } else {
                    // An invalid ciphertext longer than k bytes is refused as pkDataTooLong; every
                    // other invalid one, shorter ones included, is pkDecodeError. For example, 257
                    // bytes against k = 256 gives pkDataTooLong.
                    EXPECT_EQ(r, ct.size() > k ? pkDataTooLong : pkDecodeError) << id;
                }
            }
        }
    }
    EXPECT_EQ(run, 36 + 6);
    // Seven of the 42 cases carry a label.
    EXPECT_EQ(labelled, 7);
}

TEST(RsaWycheproof, OaepDecryption) { VelmoraTest::ForEachMontgomeryPath(&CheckOaepDecryption); }

// --- CRSAPublicKey on the modern files ---

JsonValue LoadModern(const char* name) { return LoadWycheproof(name, "wycheproof-modern/"); }

// Maps the Wycheproof hash name to the library's EDigestAlgorithm. Unknown names return false, and
// md2 is never produced.
bool FindDigest(const std::string& name, EDigestAlgorithm& out)
{
    static const std::map<std::string, EDigestAlgorithm> kDigests = {
        {"SHA-1", EDigestAlgorithm::sha1},     {"SHA-224", EDigestAlgorithm::sha224},
        {"SHA-256", EDigestAlgorithm::sha256}, {"SHA-384", EDigestAlgorithm::sha384},
        {"SHA-512", EDigestAlgorithm::sha512},
    };
    auto it = kDigests.find(name);
    if (it == kDigests.end())
        return false;
    out = it->second;
    return true;
}

// Builds the AlgorithmIdentifier by hand. A null parameters pointer marks the parameters as
// absent; otherwise the element is copied in.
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

// There is no SHA-1 entry, so at() would throw std::out_of_range for sha1; the modern PKCS#1 files
// run here use only SHA-2.
CAlgorithmIdentifier Pkcs1Identifier(EDigestAlgorithm digest)
{
    static const std::map<EDigestAlgorithm, const char*> kOids = {
        {EDigestAlgorithm::sha224, Oid::Sha224WithRsaEncryption},
        {EDigestAlgorithm::sha256, Oid::Sha256WithRsaEncryption},
        {EDigestAlgorithm::sha384, Oid::Sha384WithRsaEncryption},
        {EDigestAlgorithm::sha512, Oid::Sha512WithRsaEncryption},
    };
    // A default-constructed CASN1Element is passed, so the identifier always has parameters
    // present.
    const CASN1Element null;
    return Identifier(kOids.at(digest), &null);
}

// The verdicts of one file's groups; setup gives a group's signature
// AlgorithmIdentifier and its RSAPublicKey.
template <class Setup>
void RunModernFile(const char* file, Setup setup, Tally& tally)
{
    const JsonValue root = LoadModern(file);
    ASSERT_FALSE(root["testGroups"].Items().empty()) << file;
    for (const JsonValue& group : root["testGroups"].Items()) {
        CAlgorithmIdentifier algorithm;
        CBuffer keyDer;
        EDigestAlgorithm expectedDigest;
        ASSERT_TRUE(FindDigest(group["sha"].Text(), expectedDigest));
        setup(group, algorithm, keyDer);
        CRSAPublicKey key;
        // Import must accept every modern key, including 3072 and 4096 bits. A refusal stops the
        // file.
        ASSERT_EQ(key.Import(keyDer), pkOK) << file;
        // The reported size must equal the group's keySize, for example 4096 for the largest
        // files.
        EXPECT_EQ(key.GetBitLength(), static_cast<uint32_t>(group["keySize"].Int())) << file;
        for (const JsonValue& test : group["tests"].Items()) {
            ++tally.run;
            const std::string id = std::string(file) + ":" + std::to_string(test["tcId"].Int());
            const Bytes message = Hex(test["msg"].Text());
            const Bytes sig = Hex(test["sig"].Text());
            // md2 is a sentinel that FindDigest never yields. The next check therefore fails if
            // VerifySignature leaves digest unset instead of reporting the hash it used.
            EDigestAlgorithm digest = EDigestAlgorithm::md2;
            const EPKResult r = key.VerifySignature(
                algorithm, message.data(), static_cast<uint32_t>(message.size()), sig.data(),
                static_cast<uint32_t>(sig.size()), digest);
            EXPECT_EQ(digest, expectedDigest) << id;
            const std::string& result = test["result"].Text();
            // An acceptable case must carry MissingNull and be refused with pkBadSignature; it is
            // not counted as a disagreement.
            if (result == "acceptable") {
                // The only acceptable kind in these files.
                EXPECT_TRUE(HasFlag(test, "MissingNull")) << id;
                EXPECT_EQ(r, pkBadSignature) << id << " (DigestInfo without NULL)";
                continue;
            }
            if ((r == pkOK) != (result == "valid"))
                tally.disagreements.insert(id + " " + std::to_string(r));
            // A refusal is a verdict on the signature, never on the setup.
            if (r != pkOK) {
                // Setup problems are caught by the ASSERTs above, so only signature-level codes
                // may appear here.
                EXPECT_TRUE(r == pkBadSignature || r == pkDecodeError || r == pkDataTooLong)
                    << id << " " << r;
            }
        }
    }
}

void CheckModernPkcs1()
{
    Tally tally;
    // An ASSERT inside the lambda returns only from the lambda. A failed lookup here cannot happen
    // anyway, since RunModernFile has already asserted the same FindDigest.
    auto setup = [](const JsonValue& group, CAlgorithmIdentifier& algorithm, CBuffer& key) {
        EDigestAlgorithm digest;
        ASSERT_TRUE(FindDigest(group["sha"].Text(), digest));
        algorithm = Pkcs1Identifier(digest);
        key = ToBuffer(Hex(group["publicKeyAsn"].Text()));
    };
    for (const char* file :
         {"rsa_signature_2048_sha384_test.json", "rsa_signature_2048_sha512_test.json",
          "rsa_signature_3072_sha256_test.json", "rsa_signature_4096_sha512_test.json"})
        RunModernFile(file, setup, tally);
    // The first file holds one test fewer than the other three.
    EXPECT_EQ(tally.run, 258 + 259 + 259 + 259);
    // The streamed message runs only when the expectation fails, that is, when the set has at
    // least one element for begin() to point at.
    EXPECT_TRUE(tally.disagreements.empty())
        << tally.disagreements.size() << " disagreements, first " << *tally.disagreements.begin();
}

TEST(RsaWycheproof, ModernPkcs1WithSha2AndLargeKeys)
{
    VelmoraTest::ForEachMontgomeryPath(&CheckModernPkcs1);
}

void CheckModernPss()
{
    Tally tally;
    // Fixed parameters: the group names them; the signature identifier
    // carries them as RSASSA-PSS-params.
    auto fixed = [](const JsonValue& group, CAlgorithmIdentifier& algorithm, CBuffer& key) {
        SRsaPssParameters parameters;
        ASSERT_TRUE(FindDigest(group["sha"].Text(), parameters.hash));
        ASSERT_EQ(group["mgf"].Text(), "MGF1");
        ASSERT_TRUE(FindDigest(group["mgfSha"].Text(), parameters.mgfHash));
        // The salt length comes from the group, for example 32 for the mgf1_32 files and 64 for
        // the SHA-512 file.
        parameters.saltLength = static_cast<uint32_t>(group["sLen"].Int());
        // The parameters are encoded once per group and copied into the identifier.
        const CASN1Element encoded = WriteRsaPssParameters(parameters);
        algorithm = Identifier(Oid::RsassaPss, &encoded);
        key = ToBuffer(Hex(group["publicKeyAsn"].Text()));
    };
    for (const char* file :
         {"rsa_pss_2048_sha256_mgf1_32_test.json", "rsa_pss_3072_sha256_mgf1_32_test.json",
          "rsa_pss_4096_sha512_mgf1_64_test.json"})
        RunModernFile(file, fixed, tally);
    // Parameters from the key: a SubjectPublicKeyInfo whose algorithm is
    // id-RSASSA-PSS with its parameters, read by ReadRsaPssParameters and
    // then used as the signature's identifier.
    auto fromKey = [](const JsonValue& group, CAlgorithmIdentifier& algorithm, CBuffer& key) {
        // The SubjectPublicKeyInfo is split into its two children: the algorithm identifier first,
        // then the BIT STRING holding the RSAPublicKey.
        CASN1Element spki;
        CASN1Element parts[2];
        ASSERT_TRUE(spki.Decode(ToBuffer(Hex(group["publicKeyDer"].Text()))));
        ASSERT_TRUE(ReadChildren(spki, parts));
        ASSERT_TRUE(algorithm.Read(parts[0]));
        ASSERT_TRUE(algorithm.algorithm.EqualsString(Oid::RsassaPss));
        SRsaPssParameters parameters;
        // The PSS parameters must decode from the key's identifier and match the group's hash, MGF
        // hash and salt length.
        ASSERT_TRUE(ReadRsaPssParameters(algorithm.parameters, parameters));
        EXPECT_EQ(parameters.hash, EDigestAlgorithm::sha256);
        EXPECT_EQ(parameters.mgfHash, EDigestAlgorithm::sha256);
        EXPECT_EQ(parameters.saltLength, static_cast<uint32_t>(group["sLen"].Int()));
        CBitString bits;
        ASSERT_TRUE(bits.Read(parts[1]));
        // The BIT STRING's bytes are the RSAPublicKey DER that CRSAPublicKey::Import takes,
        // matching what the fixed setup passes.
        key = bits.bytes;
    };
    RunModernFile("rsa_pss_2048_sha256_mgf1_32_params_test.json", fromKey, tally);
    // The four counts follow the order the files run in: three fixed-parameter files, then the
    // params file.
    EXPECT_EQ(tally.run, 108 + 108 + 179 + 108);
    EXPECT_TRUE(tally.disagreements.empty())
        << tally.disagreements.size() << " disagreements, first " << *tally.disagreements.begin();
}

// As with the other checks, the PSS verdicts must hold on every path ForEachMontgomeryPath drives.
TEST(RsaWycheproof, ModernPss) { VelmoraTest::ForEachMontgomeryPath(&CheckModernPss); }

} // namespace
