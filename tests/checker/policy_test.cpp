// The algorithm policies: SHA-2, RSASSA-PSS, wide RSA and ECDSA requests and
// certificates made by OpenSSL (tests/data/checker-modern, see
// scripts/gen-modern-checker-fixtures.py) under classic, modern and strict,
// and the refusal text of every kind of result.
#include "checker/algorithm_policy.h"
#include "checker/ca_list.h"
#include "checker/enroll.h"
#include "checker/renewal.h"
#include "checker_fixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace CheckerTest;
using namespace Kestrav::Platform::Security::Crypto::Velmora;
using Q::CBuffer;

namespace {

// Tests the algorithm policies (classic, modern, strict) by running the enrollment, renewal,
// CA-list and common-name entry points on fixture requests and certificates, and comparing both
// the result code and the exact refusal text. Modern fixtures are read from the sibling directory
// through ReadFixture with a "../checker-modern/" prefix. Enroll fixes the expected subject to
// FullValues, Sig builds the refusal for an unaccepted algorithm, and CorruptSignature keeps a
// request's signed bytes but breaks its signature. Refusal strings are often preset to "stale"
// before a call expected to succeed, so an empty result proves the call cleared it.
std::string ReadModern(const std::string& name) { return ReadFixture("../checker-modern/" + name); }

// The accepted-algorithm suffix of a classic refusal and Sig's default list; the strict list drops
// md2 to sha1 and the modern list holds both sets.
constexpr const char* kClassicList = "(accepted: md2, md4, md5, sha1 with RSA)";
constexpr const char* kStrictList =
    "(accepted: sha224, sha256, sha384, sha512 with RSA; RSASSA-PSS with SHA-2; ECDSA with SHA-2 "
    "on prime256v1 and secp384r1)";
constexpr const char* kModernList =
    "(accepted: md2, md4, md5, sha1, sha224, sha256, sha384, sha512 with RSA; RSASSA-PSS with "
    "SHA-2; ECDSA with SHA-2 on prime256v1 and secp384r1)";
// The refusal once the algorithm and key pass the policy but the signature check fails;
// CorruptedSignatures relies on it to tell a verification failure from a policy refusal.
constexpr const char* kDoesNotVerify =
    "the signature does not verify (the request was changed after signing, or signed with another "
    "key)";

// Every enrollment here expects the FullValues subject; with verify false the signature and its
// algorithm are not checked, so a policy refusal turns into chkOK.
EPkcs10CheckResult Enroll(const std::string& text, EAlgorithmPolicy policy, std::string& refusal,
                          bool verify = true)
{
    return CheckEnrollRequest(text, FullValues().Values(), verify, policy, refusal);
}

// Sig("sha256WithRSAEncryption") gives "signature algorithm sha256WithRSAEncryption is not
// accepted (accepted: md2, md4, md5, sha1 with RSA)"; callers pass "by the strict policy " plus a
// list to get "... is not accepted by the strict policy (accepted: ...)".
std::string Sig(const char* algorithm, const char* list = kClassicList)
{
    return std::string("signature algorithm ") + algorithm + " is not accepted " + list;
}

// The request with the last byte of its signature changed.
std::string CorruptSignature(const std::string& pem)
{
    // The request is parsed only for its signature bytes and algorithm; the info comes from
    // InfoBytes as received, so the signed data stays byte-for-byte the same and only the
    // signature differs.
    const V::CPkcs10Request request = ParseRequest(pem);
    const CBuffer& original = request.signature.bytes;
    CBuffer signature(original.GetData(), original.GetLength());
    // XOR with 0x01 flips the low bit of the last byte, e.g. 0x5A becomes 0x5B, which leaves the
    // length and the encoding intact.
    signature.GetMutableData()[signature.GetLength() - 1] ^= 0x01;
    // The algorithm element is written back unchanged, and the armour lines make the result read
    // like a request as sent.
    return ArmouredRequest(
        AssembleRequest(InfoBytes(pem), request.signatureAlgorithm.Write(), signature));
}

} // namespace

// Every modern request passes modern and strict with an empty refusal, and
// classic refuses it with the algorithm (and a key it cannot take).
TEST(AlgorithmPolicy, ModernRequests)
{
    // Classic refusals list every reason joined by "; ": first the algorithm, then a key it cannot
    // take, so a 3072-bit SHA-256 request expects Sig(...) + rsa3072.
    const std::string rsa3072 = "; RSA key of 3072 bits; at most 2048 are accepted";
    const std::string rsa4096 = "; RSA key of 4096 bits; at most 2048 are accepted";
    const std::string ec = "; EC keys are not accepted (only RSA keys of at most 2048 bits)";
    // Each modern fixture paired with the full refusal the classic policy must give for it.
    const struct {
        const char* file;
        std::string classic;
    } cases[] = {
        {"rsa2048-sha256.pem", Sig("sha256WithRSAEncryption")},
        {"rsa2048-sha384.pem", Sig("sha384WithRSAEncryption")},
        {"rsa2048-sha512.pem", Sig("sha512WithRSAEncryption")},
        {"rsa3072-sha256.pem", Sig("sha256WithRSAEncryption") + rsa3072},
        {"rsa3072-sha384.pem", Sig("sha384WithRSAEncryption") + rsa3072},
        {"rsa3072-sha512.pem", Sig("sha512WithRSAEncryption") + rsa3072},
        {"rsa4096-sha256.pem", Sig("sha256WithRSAEncryption") + rsa4096},
        {"rsa4096-sha384.pem", Sig("sha384WithRSAEncryption") + rsa4096},
        {"rsa4096-sha512.pem", Sig("sha512WithRSAEncryption") + rsa4096},
        {"rsa2048-pss.pem", Sig("RSASSA-PSS")},
        {"pss-key.pem", Sig("RSASSA-PSS")},
        {"ec-p256-sha256.pem", Sig("ecdsa-with-SHA256") + ec},
        {"ec-p384-sha384.pem", Sig("ecdsa-with-SHA384") + ec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = ReadModern(c.file);
        // Preset so that an untouched refusal fails the empty-string check below.
        std::string refusal = "stale";
        EXPECT_EQ(Enroll(text, policyModern, refusal), chkOK);
        EXPECT_EQ(refusal, "");
        refusal = "stale";
        EXPECT_EQ(Enroll(text, policyStrict, refusal), chkOK);
        EXPECT_EQ(refusal, "");
        // refusal is not reset here; the expected text is nonempty, so a match shows the call
        // wrote it.
        EXPECT_EQ(Enroll(text, policyClassic, refusal), chkBadSignature);
        EXPECT_EQ(refusal, c.classic);
        // The classic entry point is the classic policy.
        EXPECT_EQ(CheckEnrollRequest(text, FullValues().Values(), true), chkBadSignature);
    }
}

// The classic algorithms under the other policies, and the signatures the
// policies refuse whatever the key.
TEST(AlgorithmPolicy, PolicyBoundaries)
{
    const struct {
        const char* file; // under tests/data/checker unless it starts with "+"
        EAlgorithmPolicy policy;
        EPkcs10CheckResult code;
        std::string refusal;
    } cases[] = {
        {"full-sha1-2048.pem", policyModern, chkOK, ""},
        {"full-sha1-2048.pem", policyStrict, chkBadSignature,
         Sig("sha1WithRSAEncryption",
             (std::string("by the strict policy ") + kStrictList).c_str())},
        {"full-md5-1024.pem", policyStrict, chkBadSignature,
         Sig("md5WithRSAEncryption", (std::string("by the strict policy ") + kStrictList).c_str())},
        // Modern widens the keys of the classic algorithms too.
        {"full-sha1-3072.pem", policyClassic, chkBadSignature,
         "RSA key of 3072 bits; at most 2048 are accepted"},
        {"full-sha1-3072.pem", policyModern, chkOK, ""},
        {"full-sha256-1024.pem", policyModern, chkOK, ""},
        {"bare-sha1-digest.pem", policyModern, chkOK, ""},
        // ECDSA with SHA-1 is not among the additions.
        {"full-ecdsa.pem", policyModern, chkBadSignature,
         Sig("ecdsa-with-SHA1", (std::string("by the modern policy ") + kModernList).c_str())},
        // An id-RSASSA-PSS key that asks for SHA-384 beside a SHA-256 signature.
        {"+pss-key-other-hash.pem", policyModern, chkBadSignature,
         "the RSASSA-PSS parameters differ from those the RSA-PSS key requires (the same hash and "
         "MGF1 hash, a salt of at least 48 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + AlgorithmPolicyName(c.policy));
        // c.file + 1 is the name past the "+", e.g. "+pss-key-other-hash.pem" reads
        // pss-key-other-hash.pem.
        const std::string text = c.file[0] == '+' ? ReadModern(c.file + 1) : ReadFixture(c.file);
        std::string refusal = "stale";
        EXPECT_EQ(Enroll(text, c.policy, refusal), c.code);
        EXPECT_EQ(refusal, c.refusal);
        // Without verification the algorithm does not matter.
        EXPECT_EQ(Enroll(text, c.policy, refusal, false), chkOK);
    }
}

// A changed signature of each kind is refused, and only with verification.
TEST(AlgorithmPolicy, CorruptedSignatures)
{
    // One corrupted signature per kind: RSA with SHA-2 at two key sizes, RSASSA-PSS with a plain
    // RSA key and with an RSA-PSS key, and ECDSA on both accepted curves.
    const char* files[] = {"rsa2048-sha256.pem", "rsa4096-sha512.pem", "rsa2048-pss.pem",
                           "pss-key.pem",        "ec-p256-sha256.pem", "ec-p384-sha384.pem"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string text = CorruptSignature(ReadModern(file));
        std::string refusal;
        EXPECT_EQ(Enroll(text, policyModern, refusal), chkBadSignature);
        EXPECT_EQ(refusal, kDoesNotVerify);
        // Strict accepts all of these algorithms, so it also reaches verification; its refusal is
        // not checked again.
        EXPECT_EQ(Enroll(text, policyStrict, refusal), chkBadSignature);
        // Without verification the corrupted signature goes unnoticed.
        EXPECT_EQ(Enroll(text, policyModern, refusal, false), chkOK);
    }
    // A classic algorithm with a key only modern takes.
    std::string refusal;
    // sha1 with a 3072-bit key passes modern's algorithm and key checks, so the failure comes from
    // verification and not from the policy; the 2048-bit case does the same under classic.
    EXPECT_EQ(Enroll(CorruptSignature(ReadFixture("full-sha1-3072.pem")), policyModern, refusal),
              chkBadSignature);
    EXPECT_EQ(refusal, kDoesNotVerify);
    EXPECT_EQ(Enroll(CorruptSignature(ReadFixture("full-sha1-2048.pem")), policyClassic, refusal),
              chkBadSignature);
    EXPECT_EQ(refusal, kDoesNotVerify);
}

// The reasons of the other results, in the words the command prints.
TEST(AlgorithmPolicy, RefusalOfEveryResult)
{
    // Differs from FullValues only in its common name, so the request passes every earlier check
    // and reaches the common-name comparison.
    Expected otherName = FullValues();
    otherName.commonName = "Bob";
    // One case per result kind, each with the exact text the command prints; all run under modern
    // with verification.
    const struct {
        std::string text;
        Expected expected;
        EPkcs10CheckResult code;
        const char* refusal;
    } cases[] = {
        {"@@@", FullValues(), chkInvalidB64,
         "the text is not Base64 (the checker takes Base64, optionally inside \"NEW CERTIFICATE "
         "REQUEST\" armour lines)"},
        {"", FullValues(), chkInvalidBER, "the decoded bytes are not exactly one BER element"},
        {PemBody(ReadFixture("holder.pem")), FullValues(), chkNotPkcs10,
         "not a PKCS#10 request: this is a certificate"},
        {ReadFixture("with-state.pem"), FullValues(), chkInvalidSubject,
         "subject attribute ST (2.5.4.8) is not accepted (accepted: CN, OU, O, L, emailAddress, "
         "C)"},
        {ReadFixture("policy-unknown-key.pem"), CnOnly(), chkInvalidSubject,
         "custom-attribute line 2 \"nickname: ann\": unknown key \"nickname\" (keys: LumenUserID, "
         "legalSubjectID, personalID, transactionLimit)"},
        {ReadFixture("policy-duplicate-key.pem"), CnOnly(), chkInvalidSubject,
         "custom-attribute line 3 \"personalID: 2\": the key personalID appears twice"},
        {ReadFixture("no-extension-request.pem"), FullValues(), chkInvalidSubject,
         "the request has no extensionRequest attribute (the custom attributes travel in its "
         "certificatePolicies extension)"},
        {ReadFixture("first-extension-request-broken.pem"), FullValues(), chkInvalidSubject,
         "the extensionRequest attribute does not hold a list of extensions"},
        {ReadFixture("no-cn.pem"), FullValues(), chkInvalidSubject,
         "the request has no common name (CN)"},
        {ReadFixture("policy-no-user-id.pem"), CnOnly(), chkInvalidSubject,
         "the custom-attribute text has no LumenUserID line (the user identifier is required)"},
        {ReadFixture("full-sha1-1024.pem"), otherName, chkInvalidCN,
         "common name differs: expected \"Bob\", found \"Ann Example\""},
    };
    // The traced refusal names the failing case in the test output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        std::string refusal;
        EXPECT_EQ(CheckEnrollRequest(c.text, c.expected.Values(), true, policyModern, refusal),
                  c.code);
        EXPECT_EQ(refusal, c.refusal);
    }

    // The three-argument overload reports why no name was found, and clears the refusal on
    // success.
    CBuffer name;
    std::string refusal;
    EXPECT_FALSE(ExtractRequestCommonName(ReadFixture("no-cn.pem"), name, refusal));
    EXPECT_EQ(refusal, "the request has no common name (CN)");
    EXPECT_TRUE(ExtractRequestCommonName(ReadFixture("full-sha1-1024.pem"), name, refusal));
    EXPECT_EQ(refusal, "");
}

// A CA certificate whose key the policy cannot use is refused by modern and
// strict; classic keeps taking every certificate that decodes.
TEST(AlgorithmPolicy, AddCaCertificate)
{
    // The refusal for a CA key no modern or strict check could use; classic adds the same
    // certificate.
    const std::string p521 =
        "EC key on curve secp521r1 is not accepted (accepted: prime256v1, secp384r1): it can never "
        "verify a certificate";
    // Each case uses a fresh list, so the count afterwards is 1 when added and 0 when refused.
    const struct {
        const char* file;
        EAlgorithmPolicy policy;
        bool added;
        std::string refusal;
    } cases[] = {
        {"+p521-ca.b64", policyClassic, true, ""},
        {"+p521-ca.b64", policyModern, false, p521},
        {"+p521-ca.b64", policyStrict, false, p521},
        {"+p384-ca.b64", policyClassic, true, ""},
        {"+p384-ca.b64", policyStrict, true, ""},
        {"ca.b64", policyStrict, true, ""},
        {"ca.pem", policyModern, false,
         "the text is not Base64 (the object takes bare Base64: no PEM armour lines)"},
        {"full-sha1-1024.pem", policyClassic, false,
         "the text is not Base64 (the object takes bare Base64: no PEM armour lines)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + AlgorithmPolicyName(c.policy));
        CCaCertificateList list;
        std::string refusal = "stale";
        const std::string text = c.file[0] == '+' ? ReadModern(c.file + 1) : ReadFixture(c.file);
        // The CA list takes bare Base64, so ca.pem with its armour lines and an armoured request
        // are both refused as not Base64.
        EXPECT_EQ(list.Add(text.c_str(), c.policy, refusal), c.added);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(list.GetCount(), c.added ? 1u : 0u);
    }
    // With the armour stripped the request decodes, and is then refused as a request rather than a
    // certificate.
    CCaCertificateList list;
    std::string refusal;
    EXPECT_FALSE(
        list.Add(PemBody(ReadFixture("full-sha1-1024.pem")).c_str(), policyModern, refusal));
    EXPECT_EQ(refusal, "this is a certificate request (PKCS#10), not a certificate");
}

// A certificate issued by a P-384 CA with ecdsa-with-SHA384 renews under
// modern and strict; classic refuses the request, and the certificate.
TEST(AlgorithmPolicy, Renewal)
{
    // An RSA 2048 SHA-256 request whose old certificate was issued by a P-384 CA with
    // ecdsa-with-SHA384.
    const std::string request = ReadModern("rsa2048-sha256.pem");
    const std::string holder = ReadModern("holder-p384-ca.b64");
    CCaCertificateList cas;
    std::string refusal;
    double expiry = -1.0;
    // With no CA registered, no renewal can succeed, whatever the policy.
    EXPECT_EQ(CheckRenewRequest(cas, request, holder.c_str(), true, expiry, policyModern, refusal),
              chkInvalidCert);
    EXPECT_EQ(refusal,
              "no CA certificate registered (AddCaCert): a renewal is accepted only for a "
              "certificate issued by a registered CA");

    // ca.b64 is a CA that did not issue holder, so the certificate's signature still finds no
    // match.
    ASSERT_TRUE(cas.Add(ReadFixture("ca.b64").c_str(), policyModern, refusal));
    EXPECT_EQ(CheckRenewRequest(cas, request, holder.c_str(), true, expiry, policyModern, refusal),
              chkInvalidCert);
    EXPECT_EQ(refusal,
              "the old certificate's signature is not verified by any of the registered "
              "CA certificates (was it issued by another CA?)");

    // The P-384 CA is the list's second entry, which is why the classic refusal below names "CA
    // certificate 2".
    ASSERT_TRUE(cas.Add(ReadModern("p384-ca.b64").c_str(), policyModern, refusal));
    for (const EAlgorithmPolicy policy : {policyModern, policyStrict}) {
        expiry = -1.0;
        refusal = "stale";
        EXPECT_EQ(CheckRenewRequest(cas, request, holder.c_str(), true, expiry, policy, refusal),
                  chkOK);
        EXPECT_EQ(refusal, "");
        // A successful renewal writes the old certificate's expiry.
        EXPECT_NE(expiry, -1.0);
    }

    expiry = -1.0;
    // With verification the request's own sha256 signature is refused first, before the
    // certificate is looked at.
    EXPECT_EQ(CheckRenewRequest(cas, request, holder.c_str(), true, expiry, policyClassic, refusal),
              chkBadSignature);
    EXPECT_EQ(refusal, Sig("sha256WithRSAEncryption"));
    // Without verifying the request the check moves on to the old certificate, whose refusal names
    // its algorithm and then the reason each CA cannot verify it.
    EXPECT_EQ(
        CheckRenewRequest(cas, request, holder.c_str(), false, expiry, policyClassic, refusal),
        chkInvalidCert);
    EXPECT_EQ(refusal,
              "the old certificate's " + Sig("ecdsa-with-SHA384") +
                  "; CA certificate 2: EC keys are not accepted (only RSA keys of at most "
                  "2048 bits): it can never verify a certificate");
    // The classic entry point without a refusal gives the same code and leaves expiry at -1 when
    // it fails.
    EXPECT_EQ(CheckRenewRequest(cas, request, holder.c_str(), false, expiry), chkInvalidCert);
    EXPECT_EQ(expiry, -1.0);

    // A classic renewal renews under modern; strict refuses its sha1 certificate.
    const std::string classicRequest = ReadFixture("full-sha1-1024.pem");
    const std::string classicHolder = ReadFixture("holder.b64");
    // The classic pair renews under modern because ca.b64, which issued holder.b64, is still
    // registered.
    EXPECT_EQ(CheckRenewRequest(cas, classicRequest, classicHolder.c_str(), true, expiry,
                                policyModern, refusal),
              chkOK);
    // Strict refuses the holder's sha1WithRSAEncryption signature even with the request's check
    // skipped.
    EXPECT_EQ(CheckRenewRequest(cas, classicRequest, classicHolder.c_str(), false, expiry,
                                policyStrict, refusal),
              chkInvalidCert);
    EXPECT_EQ(refusal,
              "the old certificate's " +
                  Sig("sha1WithRSAEncryption",
                      (std::string("by the strict policy ") + kStrictList).c_str()));
    // A renewal with another key.
    EXPECT_EQ(CheckRenewRequest(cas, ReadModern("rsa3072-sha256.pem"), holder.c_str(), true, expiry,
                                policyModern, refusal),
              chkInvalidPublicKey);
    EXPECT_EQ(refusal,
              "the request's public key differs from the old certificate's: a renewal "
              "request must carry the certificate's own key");
}
