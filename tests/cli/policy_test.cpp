// --policy on check-enroll, check-renew and request show: the requests and
// certificates of tests/data/checker-modern (SHA-2, RSASSA-PSS, RSA keys of
// 3072 and 4096 bits, ECDSA on P-256 and P-384) under classic, modern (the
// default) and strict: exit status, result code and the reason printed.
#include "cli_support.h"

#include <gtest/gtest.h>

namespace {

using namespace VelmoraTest;

// Path of a fixture in the checker-modern data folder of the source tree.
std::string Modern(const std::string& name)
{
    return std::string(VELMORA_SOURCE_DIR) + "/tests/data/checker-modern/" + name;
}

// The values every fixture was made with.

// No --policy: the default, which is modern.
constexpr const char* kDefault = "";

// Appends --policy only for a non-empty policy. For example, Command({"check-enroll"}, "strict")
// gives {"check-enroll", "--policy", "strict"}, and kDefault leaves the arguments unchanged, so
// the command falls back to its default.
std::vector<std::string> Command(std::vector<std::string> args, const char* policy)
{
    if (*policy != '\0') {
        args.push_back("--policy");
        args.push_back(policy);
    }
    return args;
}

// The full reason line printed for a request whose signature fails to verify.
constexpr const char* kNotVerified =
    "reason: the signature does not verify (the request was changed after signing, or signed with "
    "another key)";
// Also used without its first 8 characters: "reason: " is eight characters long, so kStrictSha1 +
// 8 is the bare text as it appears in the JSON failures list.
constexpr const char* kStrictSha1 =
    "reason: signature algorithm sha1WithRSAEncryption is not accepted by the strict policy "
    "(accepted: sha224, sha256, sha384, sha512 with RSA; RSASSA-PSS with SHA-2; ECDSA with SHA-2 "
    "on prime256v1 and secp384r1)";

// Each case runs check-enroll with the full expected values. It checks the exit status, the
// "result:" line and each reason. When a rule is given, it also checks the JSON diagnosis.
TEST(PolicyOption, EnrolmentUnderEachPolicy)
{
    // Holds the altered request as well as the stdout and stderr files. The shell step converts
    // the P-256 request to DER and flips the lowest bit of its last byte.
    CTempFolder dir;
    // An ECDSA request with the last byte of its signature changed.
    ASSERT_EQ(Shell(dir,
                    "openssl req -in " + Quote(Modern("ec-p256-sha256.pem")) +
                        " -outform DER | python3 -c " +
                        Quote("import sys; b = bytearray(sys.stdin.buffer.read()); "
                              "b[-1] ^= 1; open(sys.argv[1], 'wb').write(b)") +
                        " " + Quote(dir.File("ec-broken.der")))
                  .status,
              0);
    // rule stays null for cases whose JSON diagnosis is not checked. Every passing case leaves it
    // null.
    struct Case {
        std::string file;
        const char* policy;
        const char* code;
        std::vector<const char*> reasons; // none: passed
        const char* rule = nullptr;       // the JSON diagnosis rule
    } cases[] = {
        {Modern("rsa2048-sha256.pem"),
         "classic",
         "chkBadSignature (4)",
         {"reason: signature algorithm sha256WithRSAEncryption is not accepted (accepted: md2, "
          "md4, md5, sha1 with RSA)\n"},
         "signatureAlgorithm"},
        {Modern("rsa2048-sha256.pem"), kDefault, "chkOK (0)", {}},
        {Modern("rsa2048-sha256.pem"), "strict", "chkOK (0)", {}},
        {Modern("rsa4096-sha512.pem"),
         "classic",
         "chkBadSignature (4)",
         {"reason: signature algorithm sha512WithRSAEncryption is not accepted",
          "reason: RSA key of 4096 bits; at most 2048 are accepted\n"}},
        {Modern("rsa4096-sha512.pem"), "modern", "chkOK (0)", {}},
        {Modern("rsa3072-sha384.pem"), "strict", "chkOK (0)", {}},
        {Modern("rsa2048-pss.pem"),
         "classic",
         "chkBadSignature (4)",
         {"reason: signature algorithm RSASSA-PSS is not accepted"}},
        {Modern("rsa2048-pss.pem"), kDefault, "chkOK (0)", {}},
        {Modern("pss-key.pem"), "strict", "chkOK (0)", {}},
        {Modern("pss-key-other-hash.pem"),
         "modern",
         "chkBadSignature (4)",
         {"reason: the RSASSA-PSS parameters differ from those the RSA-PSS key requires (the same "
          "hash and MGF1 hash, a salt of at least 48 bytes)\n"},
         "keyType"},
        {Modern("ec-p256-sha256.pem"),
         "classic",
         "chkBadSignature (4)",
         {"reason: signature algorithm ecdsa-with-SHA256 is not accepted",
          "reason: EC keys are not accepted (only RSA keys of at most 2048 bits)\n"}},
        {Modern("ec-p256-sha256.pem"), kDefault, "chkOK (0)", {}},
        {Modern("ec-p384-sha384.pem"), "strict", "chkOK (0)", {}},
        {dir.File("ec-broken.der"), "modern", "chkBadSignature (4)", {kNotVerified}, "signature"},
        {CheckerData("full-sha1-1024.pem"), kDefault, "chkOK (0)", {}},
        {CheckerData("full-sha1-1024.pem"),
         "strict",
         "chkBadSignature (4)",
         {kStrictSha1},
         "signatureAlgorithm"},
    };
    for (const Case& c : cases) {
        // With kDefault the trace ends in a bare space after the file name.
        SCOPED_TRACE(c.file + " " + c.policy);
        std::vector<std::string> args = Command({"check-enroll", "--request", c.file}, c.policy);
        const std::vector<std::string> values = ExpectedValues();
        args.insert(args.end(), values.begin(), values.end());
        CliResult r = Velmora(dir, args);
        // Exit status 0 for a pass and 1 for a refusal.
        EXPECT_EQ(r.status, c.reasons.empty() ? 0 : 1) << r.out << r.err;
        // The code must follow "result: ", so a code that appears only in a reason line does not
        // count.
        EXPECT_NE(r.out.find("result: " + std::string(c.code)), std::string::npos) << r.out;
        for (const char* reason : c.reasons)
            EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
        if (c.reasons.empty()) {
            EXPECT_EQ(r.out.find("reason:"), std::string::npos) << r.out;
        }
        // The JSON rerun counts the reasons, so a case with a rule must list every reason the
        // command gives. For example, rsa2048-sha256 under classic gives "signatureAlgorithm 1".
        if (c.rule != nullptr) {
            // Put first because --json is a global option. args is modified in place, which is
            // harmless because the loop does not reuse it.
            args.insert(args.begin(), "--json");
            r = Velmora(dir, args);
            EXPECT_EQ(
                JsonValue(dir, r.out, "d['diagnosis']['rule'], len(d['diagnosis']['reasons'])"),
                std::string(c.rule) + " " + std::to_string(c.reasons.size()));
        }
    }
}

// Every case renews the RSA-2048/SHA-256 request with the certificate issued by a P-384 CA and
// varies the policy and the --ca options.
TEST(PolicyOption, RenewalAndCaCertificatesUnderEachPolicy)
{
    CTempFolder dir;
    // A certificate issued by a P-384 CA with ecdsa-with-SHA384 for the key
    // of the sha256/RSA-2048 request.
    const std::vector<std::string> renew = {"check-renew", "--request",
                                            Modern("rsa2048-sha256.pem"), "--old-cert",
                                            Modern("holder-p384-ca.b64")};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* policy;
        int status;
        // Status 3 marks an error from the object. Its text is written to standard error, so the
        // check looks there.
        std::string text; // in standard output, or standard error for status 3
    } cases[] = {
        {"modern renews", {"--ca", Modern("p384-ca.b64")}, kDefault, 0, "result: chkOK (0)"},
        {"strict renews", {"--ca", Modern("p384-ca.b64")}, "strict", 0, "expiry: "},
        {"classic: the request's signature first",
         {"--ca", Modern("p384-ca.b64")},
         "classic",
         1,
         "reason: signature algorithm sha256WithRSAEncryption is not accepted (accepted: md2, "
         "md4, md5, sha1 with RSA)\n"},
        {"classic: the EC CA is registered with a warning and verifies nothing",
         {"--ca", Modern("p384-ca.b64"), "--no-verify"},
         "classic",
         1,
         "reason: the old certificate's signature algorithm ecdsa-with-SHA384 is not accepted"},
        {"modern refuses a CA on a curve it does not take",
         {"--ca", Modern("p521-ca.b64")},
         "modern",
         3,
         "reason: EC key on curve secp521r1 is not accepted (accepted: prime256v1, secp384r1)"},
        {"another CA", {"--ca", CheckerData("ca.pem")}, "strict", 1, "chkInvalidCert (17)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // --policy follows the base renewal options, and the case's own options come after it.
        std::vector<std::string> args = Command(renew, c.policy);
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = Velmora(dir, args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The stream is chosen by the expected status: standard error for 3, standard output
        // otherwise.
        EXPECT_NE((c.status == 3 ? r.err : r.out).find(c.text), std::string::npos)
            << r.out << r.err;
    }
}

// Three runs of request show: the default policy on an RSA-4096/SHA-512 request, classic on a
// P-384 request, and strict on the SHA-1 request in JSON.
TEST(PolicyOption, RequestShowFollowsThePolicy)
{
    CTempFolder dir;
    CliResult r = Velmora(dir, {"request", "show", Modern("rsa4096-sha512.pem")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* line : {"signature algorithm: sha512WithRSAEncryption (accepted)\n",
                             "key: RSA, 4096 bits (accepted)\n", "signature: verifies\n",
                             "fails: nothing\n", "checker, with these values: chkOK (0)"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    // Under classic both the algorithm and the key are refused, so the signature is left
    // unverified rather than reported as failing.
    r = Velmora(dir, {"request", "show", Modern("ec-p384-sha384.pem"), "--policy", "classic"});
    EXPECT_EQ(r.status, 1);
    for (const char* line : {"signature algorithm: ecdsa-with-SHA384 (not accepted)\n",
                             "key: EC, curve secp384r1 (not accepted)\n",
                             "signature: not checked (algorithm or key not accepted)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    r = Velmora(
        dir,
        {"--json", "request", "show", CheckerData("full-sha1-1024.pem"), "--policy", "strict"});
    EXPECT_EQ(r.status, 1);
    // An unchecked signature is JSON null, which Python prints as None. The single failure is
    // kStrictSha1 without its "reason: " prefix, and checkerResult 4 matches chkBadSignature (4),
    // giving "False True None True 4".
    EXPECT_EQ(JsonValue(dir, r.out,
                        "d['signatureAlgorithm']['accepted'], d['key']['accepted'], "
                        "d['signature'], d['failures'] == ['" +
                            std::string(kStrictSha1 + 8) + "'], d['checkerResult']"),
              "False True None True 4");
}

// Compares the reasons check-enroll prints in JSON with the text the object returns from
// LastRefusal after the same check.
TEST(PolicyOption, ReasonsAreTheObjectsLastRefusal)
{
    // The reason check-enroll prints, and the one the object keeps, read
    // through IDispatch as a script host reads it.
    CTempFolder dir;
    // number is the AlgorithmPolicy value set on the object. The cases pair classic with 0, modern
    // with 1 and strict with 2.
    struct Case {
        std::string file;
        const char* policy;
        int number;
    } cases[] = {
        {Modern("ec-p256-sha256.pem"), "classic", 0},
        {Modern("rsa4096-sha384.pem"), "classic", 0},
        {Modern("pss-key-other-hash.pem"), "modern", 1},
        {CheckerData("full-sha1-1024.pem"), "strict", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.policy);
        std::vector<std::string> args = {"--json", "check-enroll", "--request",
                                         c.file,   "--policy",     c.policy};
        const std::vector<std::string> values = ExpectedValues();
        args.insert(args.end(), values.begin(), values.end());
        CliResult r = Velmora(dir, args);
        // Joins the JSON reasons with "; " so they can be compared with the object's single
        // string.
        const std::string printed = JsonValue(dir, r.out, "'; '.join(d['diagnosis']['reasons'])");
        // An empty string would mean the request passed, and then there is no refusal to compare.
        ASSERT_FALSE(printed.empty()) << r.out;
        // Drops the lines containing "-----" and every line break from the fixture file, leaving
        // its body on one line. That line is handed to CheckEnroll as the request text.
        const std::string text = Shell(dir, "sed /-----/d " + Quote(c.file) + " | tr -d '\\n'").out;
        // Sets AlgorithmPolicy, then calls CheckEnroll with the request text and the holder's
        // values, then reads LastRefusal, all on one object. The values are in the method's
        // positional order, which differs from the order of ExpectedValues.
        r = Velmora(dir,
                    {"call",
                     "Velmora.Pkcs10Checker2",
                     "AlgorithmPolicy=",
                     "int:" + std::to_string(c.number),
                     "--then",
                     "CheckEnroll",
                     text,
                     "42",
                     "Ann Example",
                     "Org",
                     "Unit",
                     "Town",
                     "ann@example.org",
                     "SI",
                     "1234",
                     "99",
                     "1000",
                     "bool:true",
                     "--then",
                     "LastRefusal"});
        // The call command prints each result as "name -> value (type)". The refusal text must
        // equal the joined reasons exactly.
        EXPECT_NE(r.out.find("LastRefusal -> " + printed + " (BSTR)\n"), std::string::npos)
            << r.out << r.err;
    }
}

// Both check commands must document --policy and its default, and request --help must name the
// default. An unknown policy name is a usage error, status 2, with the accepted names on standard
// error.
TEST(PolicyOption, UsageAndHelp)
{
    CTempFolder dir;
    for (const char* command : {"check-enroll", "check-renew"}) {
        CliResult r = Velmora(dir, {command, "--help"});
        EXPECT_NE(r.out.find("--policy P       the algorithm policy (default modern)"),
                  std::string::npos)
            << r.out;
    }
    CliResult r = Velmora(dir, {"request", "--help"});
    EXPECT_NE(r.out.find("(default modern)"), std::string::npos) << r.out;
    r = Velmora(
        dir,
        {"check-enroll", "--request", CheckerData("full-sha1-1024.pem"), "--policy", "lenient"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--policy takes classic, modern or strict"), std::string::npos) << r.err;
}

} // namespace
