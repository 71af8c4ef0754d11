// The command's explanation of refusals: requests and certificates of every
// refused kind made by OpenSSL at test time (the checker's result stays the
// object's; the command names the rule and shows the values).
#include "cli_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace VelmoraTest;

// Passed to the fixture script as SUBJ, so every request and holder certificate carries the same
// common name, organisational unit, organisation, locality, e-mail and country that ExpectedValues
// passes to check-enroll.
constexpr const char* kSubject =
    "/CN=Ann Example/OU=Unit/O=Org/L=Town/emailAddress=ann@example.org/C=SI";

// Keys, CAs, requests and certificates for the whole suite.
class Diagnosis : public ::testing::Test {
protected:
    // Runs once for the whole suite. The script exits at once if the fixture folder already holds
    // its "done" marker. Otherwise it builds everything in a fresh mktemp folder and renames that
    // folder to OUT only at the end. If another run got there first, the mv fails and the copy is
    // removed. set -e stops at the first failing openssl or python step, so a partial set never
    // gets its marker.
    static void SetUpTestSuite()
    {
        // Receives the stdout and stderr files of every Shell and Velmora call in the suite;
        // released in TearDownTestSuite.
        dir_ = std::make_unique<CTempFolder>();
        // The keys and files are made once and kept in the test's build folder
        // (RSA-4096 keys take a while); a half-made set is never used.
        const std::string script = R"sh(set -e
[ -f "$OUT/done" ] && exit 0
work=$(mktemp -d "$OUT.XXXXXX")
cd "$work"
cat > req.cnf <<'EOF'
[req]
distinguished_name = dn
string_mask = utf8only
[dn]
[ext]
certificatePolicies = @pol
[pol]
policyIdentifier = 1.3.6.1.5.5.7.1
CPS.1 = LumenUserID: 42\nlegalSubjectID: 1234\npersonalID: 99\ntransactionLimit: 1000
[quoted]
certificatePolicies = @pol3
[pol3]
policyIdentifier = 1.3.6.1.5.5.7.1
CPS.1 = "LumenUserID: 42\nlegalSubjectID: 1234"
[ca]
basicConstraints = critical,CA:true
[holder]
certificatePolicies = @pol
[notice]
certificatePolicies = @pol2
[pol2]
policyIdentifier = 1.3.6.1.5.5.7.1
userNotice.1 = @un
[un]
explicitText = "LumenUserID: 42"
EOF
openssl genrsa -out k1024.key 1024 2>/dev/null
openssl genrsa -out k3072.key 3072 2>/dev/null
openssl genrsa -out k4096.key 4096 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out ec.key
req() { openssl req -new -config req.cnf -reqexts ext -subj "$SUBJ" "$@"; }
req -key k1024.key -sha1 -out good.csr
req -key k1024.key -out default.csr
req -key k3072.key -sha1 -out rsa3072.csr
req -key k4096.key -sha1 -out rsa4096.csr
req -key ec.key -out ec.csr
req -key k1024.key -sigopt rsa_padding_mode:pss -sha1 -out pss.csr
openssl req -new -config req.cnf -reqexts notice -subj "$SUBJ" -key k1024.key -sha1 -out notice.csr
openssl req -new -config req.cnf -reqexts quoted -subj "$SUBJ" -key k1024.key -sha1 -out quoted.csr
openssl req -in good.csr -outform DER -out good.der
python3 -c "import sys; b = bytearray(open('good.der','rb').read()); b[-1] ^= 1; open('corrupt.der','wb').write(b)"
for r in default rsa3072 rsa4096 ec pss notice; do openssl req -in $r.csr -verify -noout 2>/dev/null; done
ca() { openssl req -x509 -new -key $1 -subj "/CN=$2" -days 3650 -config req.cnf -extensions ca -out $2.pem; }
ca k1024.key ca1024
openssl genrsa -out ca4096.key 4096 2>/dev/null
ca ca4096.key ca4096
openssl ecparam -name prime256v1 -genkey -noout -out caec.key
ca caec.key caec
issue() { openssl x509 -req -in good.csr -CA $1.pem -CAkey $2 -CAcreateserial -days 365 -extfile req.cnf -extensions holder "${@:4}" -out $3.pem 2>/dev/null; }
issue ca1024 k1024.key holder-sha1 -sha1
issue ca1024 k1024.key holder-sha256 -sha256
issue ca4096 ca4096.key holder-by-4096 -sha1
openssl req -x509 -new -key k4096.key -subj "/CN=big" -days 30 -config req.cnf -extensions holder -out cert4096.pem
openssl req -x509 -new -key ec.key -subj "/CN=ec" -days 30 -config req.cnf -extensions holder -out certec.pem
echo 12345678 > puk
touch done
mv -T "$work" "$OUT" 2>/dev/null || rm -rf "$work"
)sh";
        // A changed script makes a new set.
        fixtures_ = std::string(VELMORA_CLI_BUILD_DIR) + "/diagnosis-fixtures-" +
            std::to_string(std::hash<std::string>{}(script) % 1000000007u);
        // The whole script is one quoted argument to bash -c, and OUT and SUBJ come in as
        // environment prefixes. The script therefore needs no escaping beyond Quote's handling of
        // single quotes.
        CliResult r = Shell(*dir_,
                            "OUT=" + Quote(fixtures_) + " SUBJ=" + Quote(kSubject) + " bash -c " +
                                Quote(script));
        // A failing script ends SetUpTestSuite here, and the message carries the script's stdout
        // and stderr.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // Only valid after SetUpTestSuite has set fixtures_. For example, F("good.csr") is
    // "<fixtures_>/good.csr".
    static std::string F(const std::string& name) { return fixtures_ + "/" + name; }
    // Every call writes to the same stdout and stderr files in dir_. The returned CliResult holds
    // their contents as read back right after the command, so earlier results stay valid.
    static CliResult Run(const std::vector<std::string>& args, const std::string& redirections = "")
    {
        return Velmora(*dir_, args, redirections);
    }
    // Static so that the folder and fixture path made in SetUpTestSuite are shared by every test
    // of the suite; both are defined below.
    static std::unique_ptr<CTempFolder> dir_;
    static std::string fixtures_;
};

std::unique_ptr<CTempFolder> Diagnosis::dir_;
std::string Diagnosis::fixtures_;

TEST_F(Diagnosis, EnrolmentRefusalsNameTheRule)
{
    // Each case pairs a fixture with the result code the output must contain and every reason line
    // expected. An empty reasons list means the request must pass.
    struct Case {
        const char* file;
        const char* code;
        std::vector<const char*> reasons;
    } cases[] = {
        {"good.csr", "chkOK (0)", {}},
        {"default.csr",
         "chkBadSignature (4)",
         {"reason: signature algorithm sha256WithRSAEncryption is not accepted (accepted: md2, "
          "md4, md5, sha1 with RSA)"}},
        {"rsa3072.csr",
         "chkBadSignature (4)",
         {"reason: RSA key of 3072 bits; at most 2048 are accepted"}},
        {"rsa4096.csr",
         "chkBadSignature (4)",
         {"reason: RSA key of 4096 bits; at most 2048 are accepted"}},
        {"ec.csr",
         "chkBadSignature (4)",
         {"reason: signature algorithm ecdsa-with-SHA256 is not accepted",
          "reason: EC keys are not accepted"}},
        {"pss.csr",
         "chkBadSignature (4)",
         {"reason: signature algorithm RSASSA-PSS is not accepted"}},
        {"corrupt.der", "chkBadSignature (4)", {"reason: the signature does not verify"}},
        {"quoted.csr",
         "chkInvalidUserID (12)",
         {"reason: user identifier (LumenUserID) differs: expected \"42\", found "
          "\"42nlegalSubjectID: 1234\"",
          "lost its line breaks (in an OpenSSL configuration file write the CPS value without "
          "quotes"}},
        {"notice.csr",
         "chkInvalidSubject (5)",
         {"reason: no custom-attribute text",
          "reason: a userNotice is passed over: the text must be a CPS qualifier"}},
    };
    // Each request runs under the classic policy with the full set of expected values. Any refusal
    // therefore comes from the request itself and not from a missing option.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"check-enroll", "--policy", "classic", "--request",
                                         F(c.file)};
        for (const auto& v : ExpectedValues())
            args.push_back(v);
        CliResult r = Run(args);
        // Exit status 0 for a pass and 1 for a refusal.
        EXPECT_EQ(r.status, c.reasons.empty() ? 0 : 1) << r.err;
        EXPECT_NE(r.out.find(c.code), std::string::npos) << r.out;
        for (const char* reason : c.reasons)
            EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
        if (c.reasons.empty()) {
            // A passing request must print no reason line at all, not just the expected ones.
            EXPECT_EQ(r.out.find("reason:"), std::string::npos) << r.out;
        }
    }
}

// Two runs. The first leaves out every expected value but the common name. The second gives them
// all but changes one.
TEST_F(Diagnosis, MismatchShowsExpectedAndFoundValues)
{
    // Without --org-unit the checker expects the value to be absent, so the request's "Unit" is
    // the mismatch shown, and the result is chkInvalidOU.
    CliResult r = Run({"check-enroll", "--request", F("good.csr"), "--common-name", "Ann Example"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("chkInvalidOU (8)"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find(
            "expected: \"\" (--org-unit not given: the value must be absent)\nfound: \"Unit\"\n"),
        std::string::npos)
        << r.out;

    // --json comes before the command name, as a global option.
    std::vector<std::string> args = {"--json", "check-enroll", "--request", F("good.csr")};
    for (const auto& v : ExpectedValues())
        args.push_back(v == "Town" ? "Village" : v);
    r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(JsonValue(*dir_, r.out,
                        "d['name'], d['diagnosis']['rule'], d['diagnosis']['field'], "
                        "d['diagnosis']['expected'], "
                        "d['diagnosis']['found']"),
              "chkInvalidL mismatch locality Village Town");
}

// Every case renews good.csr under classic and varies only the old certificate and the --ca
// options. Only the code and a line of text are checked, not the exit status.
TEST_F(Diagnosis, RenewalRefusalsNameTheOldCertificateOrTheCa)
{
    // name labels the case in the trace, args are appended after the request, and text must appear
    // somewhere in standard output.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* code;
        std::string text;
    } cases[] = {
        {"issued by the registered CA",
         {"--old-cert", F("holder-sha1.pem"), "--ca", F("ca1024.pem")},
         "chkOK (0)",
         "expiry"},
        {"old certificate signed with SHA-256",
         {"--old-cert", F("holder-sha256.pem"), "--ca", F("ca1024.pem")},
         "chkInvalidCert (17)",
         "reason: the old certificate's signature algorithm sha256WithRSAEncryption is not "
         "accepted"},
        {"issued by a 4096-bit CA",
         {"--old-cert", F("holder-by-4096.pem"), "--ca", F("ca4096.pem")},
         "chkInvalidCert (17)",
         "CA certificate " + F("ca4096.pem") +
             ": RSA key of 4096 bits; at most 2048 are accepted: it can never "
             "verify a certificate"},
        {"another CA",
         {"--old-cert", F("holder-by-4096.pem"), "--ca", F("ca1024.pem")},
         "chkInvalidCert (17)",
         "reason: the old certificate's signature is not verified by any of the given CA "
         "certificates"},
        {"no CA",
         {"--old-cert", F("holder-sha1.pem")},
         "chkInvalidCert (17)",
         "reason: no CA certificate given (--ca)"},
        {"a request for a certificate",
         {"--old-cert", F("ec.csr"), "--ca", F("ca1024.pem")},
         "chkInvalidCert (17)",
         "reason: the old certificate: this is a certificate request (PKCS#10), not a certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"check-renew", "--policy", "classic", "--request",
                                         F("good.csr")};
        // The case's options follow --request, so a case without --ca sends no CA at all.
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = Run(args);
        // Standard error is printed too, since a command failure shows up there and not as a
        // missing code.
        EXPECT_NE(r.out.find(c.code), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    }
}

// The three CAs are given in this order: EC, then 4096-bit RSA, then 1024-bit RSA. Only the last
// can verify holder-sha1.pem, so the renewal passes while the other two are reported.
TEST_F(Diagnosis, CaCertificatesThatCanNeverVerifyAreReported)
{
    // AddCaCert accepts them under classic; the command warns (text and JSON).
    CliResult r = Run({"--json", "check-renew", "--policy", "classic", "--request", F("good.csr"),
                       "--old-cert", F("holder-sha1.pem"), "--ca", F("caec.pem"), "--ca",
                       F("ca4096.pem"), "--ca", F("ca1024.pem")});
    // Exit status 0: unusable CAs are warnings, not refusals.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The warnings follow the order of the --ca options: index 0 is the EC CA and index 1 the
    // 4096-bit one. Python prints the tuple as "2 True True".
    EXPECT_EQ(JsonValue(*dir_, r.out,
                        "len(d['warnings']), 'EC keys are not accepted' in d['warnings'][0], "
                        "'4096 bits' in d['warnings'][1]"),
              "2 True True");
    // A file AddCaCert refuses: the object's E_INVALIDARG, with the reason.
    r = Run({"check-renew", "--request", F("good.csr"), "--old-cert", F("holder-sha1.pem"), "--ca",
             F("good.csr")});
    // Status 3 is an error from the object, not a refusal. Its reason is written to standard
    // error, not standard output.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("reason: this is a certificate request (PKCS#10), not a certificate"),
              std::string::npos)
        << r.err;
}

// Each certificate is one that puk-encode rejects: an RSA key too large, an EC key, and a request
// instead of a certificate.
TEST_F(Diagnosis, PukEncodeSaysWhyTheCertificateIsInvalid)
{
    struct Case {
        const char* file;
        const char* reason;
    } cases[] = {
        {"cert4096.pem", "reason: RSA key of 4096 bits; at most 2048 are accepted"},
        {"certec.pem", "reason: EC keys are not accepted"},
        {"good.csr", "reason: this is a certificate request (PKCS#10), not a certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Velmora appends the redirection unquoted, so the shell opens descriptor 3 on the puk
        // file written by the fixture script, and --puk-fd 3 reads it there.
        CliResult r =
            Run({"puk-encode", "--cert", F(c.file), "--puk-fd", "3"}, "3<" + Quote(F("puk")));
        // Status 3 with "Invalid certificate" on standard error. The specific reason follows in
        // the same stream.
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("Invalid certificate"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

// default.csr is signed with SHA-256, which classic refuses. request show therefore exits 1 but
// still prints every value it reads.
TEST_F(Diagnosis, RequestShowPrintsWhatTheCheckerReads)
{
    CliResult r = Run({"request", "show", F("default.csr"), "--policy", "classic"});
    EXPECT_EQ(r.status, 1);
    for (const char* line : {"signature algorithm: sha256WithRSAEncryption (not accepted)\n",
                             "key: RSA, 1024 bits (accepted)\n", "common name: \"Ann Example\"\n",
                             "country: \"SI\"\n", "user identifier (LumenUserID): \"42\"\n",
                             "transaction limit (transactionLimit): \"1000\"\n",
                             "fails: signature algorithm sha256WithRSAEncryption is not accepted",
                             "checker, with these values: chkBadSignature (4)"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    // The DER form under the default policy. Python prints JSON true as True and the empty failure
    // list as [], giving "DER sha1WithRSAEncryption 1024 True Org 99 [] 0".
    r = Run({"request", "show", F("good.der"), "--json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(
        JsonValue(*dir_, r.out,
                  "d['form'], d['signatureAlgorithm']['name'], d['key']['bits'], d['signature'], "
                  "d['values']['organization'], d['values']['personalId'], d['failures'], "
                  "d['checkerResult']"),
        "DER sha1WithRSAEncryption 1024 True Org 99 [] 0");

    // Under classic the EC request has its key refused, and two failures are listed: the algorithm
    // and the key, the same two reasons check-enroll gives for ec.csr.
    r = Run({"request", "show", F("ec.csr"), "--json", "--policy", "classic"});
    EXPECT_EQ(
        JsonValue(*dir_, r.out,
                  "d['key']['type'], d['key']['detail'], d['key']['accepted'], len(d['failures'])"),
        "EC curve prime256v1 False 2");

    // The command succeeds while reporting that the given CA did not sign the certificate. The
    // holder's values are still shown.
    r = Run({"certificate", "show", F("holder-by-4096.pem"), "--ca", F("ca4096.pem")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("signed by " + F("ca4096.pem") + ": no\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("user identifier (LumenUserID): \"42\"\n"), std::string::npos) << r.out;
    // A certificate shown alone is also judged as a possible CA, and its key size makes it fail in
    // that role.
    r = Run({"certificate", "show", F("ca4096.pem")});
    EXPECT_NE(
        r.out.find("fails: as a CA certificate: RSA key of 4096 bits; at most 2048 are accepted"),
        std::string::npos)
        << r.out;

    // An unknown subcommand and a missing file both exit with status 2.
    EXPECT_EQ(Run({"request", "display", F("good.csr")}).status, 2);
    EXPECT_EQ(Run({"request", "show"}).status, 2);
}

} // namespace
