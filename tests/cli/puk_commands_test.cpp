// velmora puk-compute, puk-generate, puk-encode, members, call, register:
// values against OpenSSL, secrets on descriptors, failures with their
// records, late-bound calls with typed and by-reference arguments.
#include "cli_support.h"

#include <gtest/gtest.h>

namespace {

using namespace VelmoraTest;

// A registry of the test's own, with the classes registered.
class PukCommands : public ::testing::Test {
protected:
    // Every test gets a registry file of its own inside its temporary folder, named through
    // VELMORA_REGISTRY. The classes are then registered into it. ASSERT_EQ ends the test at once
    // if registration fails, because every later call needs the registered classes.
    void SetUp() override
    {
        // The trailing space keeps this assignment apart from the "TZ=UTC " that Run appends after
        // it in the environment prefix.
        registry_ = "VELMORA_REGISTRY=" + Quote(dir_.File("registry")) + " ";
        ASSERT_EQ(Run({"register"}).status, 0);
    }
    CliResult Run(const std::vector<std::string>& args, const std::string& redirections = "")
    {
        return Velmora(dir_, args, redirections, registry_ + "TZ=UTC ");
    }
    // A non-zero status is recorded as a failure, together with the command and its standard
    // error. Standard output is still returned, so the test goes on and later comparisons show
    // what went wrong.
    std::string Sh(const std::string& command)
    {
        CliResult r = Shell(dir_, command);
        EXPECT_EQ(r.status, 0) << command << r.err;
        return r.out;
    }

    CTempFolder dir_;
    std::string registry_;
};

TEST_F(PukCommands, ComputeMatchesTheDerivationFromFilesOfEveryForm)
{
    const std::string key = PukHelperData("card-key.pem");
    const std::string serial = "VLM0001234567890";
    std::ofstream(dir_.File("serial")) << serial;
    // The DP is produced with OpenSSL: MD5 of the serial, MD5 again of that binary digest, then an
    // RSA signature of the result with the card key, written to dp.bin.
    Sh("openssl dgst -md5 -binary " + Quote(dir_.File("serial")) +
       " | openssl dgst -md5 -binary | openssl pkeyutl -sign -inkey " + Quote(key) + " -out " +
       Quote(dir_.File("dp.bin")));
    // The public key is written as a DER RSAPublicKey here and as PEM below, so both encodings of
    // the JN file are exercised.
    Sh("openssl rsa -in " + Quote(key) + " -RSAPublicKey_out -outform DER -out " +
       Quote(dir_.File("jn.der")));
    Sh("openssl rsa -in " + Quote(key) + " -RSAPublicKey_out -out " + Quote(dir_.File("jn.pem")));
    // The PUK: the last 8 bytes of MD5(serial || DP), zero bytes as 0xAA, in Base64.
    const std::string expected =
        Sh("cat " + Quote(dir_.File("serial")) + " " + Quote(dir_.File("dp.bin")) +
           " | openssl dgst -md5 -binary | tail -c 8 | python3 -c \"import sys,base64; "
           "print(base64.b64encode(bytes(b or 0xAA for b in sys.stdin.buffer.read())).decode())\"");
    // -A keeps the Base64 on one line, so it can be passed as a single argument value to --dp.
    const std::string dp64 = Sh("openssl base64 -A -in " + Quote(dir_.File("dp.bin")));

    // Each form pairs a DP given as a file or as Base64 text with a JN file in DER or PEM. Every
    // pairing must give the same PUK.
    const std::vector<std::vector<std::string>> forms = {
        {"--dp-file", dir_.File("dp.bin"), "--jn-file", dir_.File("jn.der")},
        {"--dp", dp64, "--jn-file", dir_.File("jn.pem")},
    };
    for (const auto& form : forms) {
        std::vector<std::string> args = {"puk-compute", "--serial", serial};
        args.insert(args.end(), form.begin(), form.end());
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The expected value comes from Python's print, so it ends in a newline. The command's
        // output must therefore end in exactly one newline.
        EXPECT_EQ(r.out, "PUK (Base64 of 8 bytes): " + expected) << r.err;
    }

    // The object's refusal, with its record.
    CliResult r =
        Run({"puk-compute", "--serial", "other", "--dp", dp64, "--jn-file", dir_.File("jn.der")});
    // Status 3 marks a failure reported by the object. The line carries the HRESULT, its symbolic
    // name, the description and the source ProgID. Here the serial does not match the DP's
    // signature.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "velmora: Compute failed: 0x80070057 (E_INVALIDARG): Card signature is invalid "
              "(source Velmora.PukAdminHelper.1)\n");
    // An unreadable DP "*" with an empty JN gives "Invalid DP" rather than the signature message.
    // Under --json the record also carries the interface GUID.
    r = Run({"--json", "puk-compute", "--serial", "other", "--dp", "*", "--jn", ""});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(
        JsonValue(dir_, r.out,
                  "d['error']['hresult'], d['error']['description'], d['error']['source'], "
                  "d['error']['interface']"),
        "0x80070057 Invalid DP Velmora.PukAdminHelper.1 {28597DE9-9A79-4DC8-A476-771BA74EF4DD}");
}

TEST_F(PukCommands, EncodeReadsThePukFromADescriptorAndTheHolderDecryptsIt)
{
    // Only the first line is read. The second line shows that reading stops at the newline, and
    // the decryption below shows that the newline is not encrypted.
    std::ofstream(dir_.File("puk.txt")) << "73915064\nsecond line stays unread\n";
    // "3<" opens descriptor 3 on the file in the child, and --puk-fd 3 names that descriptor. The
    // PUK therefore never appears on the command line.
    CliResult r = Run({"puk-encode", "--cert", PukHelperData("holder-2048.pem"), "--puk-fd", "3",
                       "--out", dir_.File("puk.enc")},
                      "3<" + Quote(dir_.File("puk.txt")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ciphertext (Base64): "), std::string::npos);
    // Decrypting with the holder's private key and OAEP padding must return the eight digits
    // exactly, with no line break.
    EXPECT_EQ(Sh("openssl pkeyutl -decrypt -inkey " + Quote(PukHelperData("holder-2048.key")) +
                 " -pkeyopt rsa_padding_mode:oaep -in " + Quote(dir_.File("puk.enc"))),
              "73915064");

    // A descriptor without a line is a usage error; without a terminal and
    // without a descriptor the command says how to pass the PUK.
    r = Run({"puk-encode", "--cert", PukHelperData("holder-2048.pem"), "--puk-fd", "3"},
            "3</dev/null");
    // /dev/null yields no line at all, and that is a usage error (2), not an object failure (3).
    EXPECT_EQ(r.status, 2);
    // setsid --wait runs the command in a new session with no controlling terminal, and no
    // descriptor is given, so the PUK cannot be asked for. The message must point to the --...-fd
    // options.
    r = Shell(dir_,
              "setsid --wait " + Quote(VELMORA_CLI) + " puk-encode --cert " +
                  Quote(PukHelperData("holder-2048.pem")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--...-fd"), std::string::npos) << r.err;

    // Too long for a 1024-bit key: the object's message.
    std::ofstream(dir_.File("long.txt")) << std::string(87, '9') << "\n";
    // With SHA-1 OAEP, a 1024-bit key (128 bytes) holds at most 128 − 2·20 − 2 = 86 bytes. So 87
    // digits are one byte too many, and the object refuses them.
    r = Run({"puk-encode", "--cert", PukHelperData("holder-1024.pem"), "--puk-fd", "3"},
            "3<" + Quote(dir_.File("long.txt")));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("Invalid PUK (source Velmora.PukAdminHelper.1)"), std::string::npos)
        << r.err;
}

TEST_F(PukCommands, LateBoundCallsPassTypedAndByReferenceArguments)
{
    // The fixture contents, not their paths, are passed as argument text to the late-bound
    // methods.
    const std::string ca = Slurp(CheckerData("ca.b64"));
    const std::string request = Slurp(CheckerData("full-sha1-1024.pem"));
    const std::string old = Slurp(CheckerData("holder.b64"));
    // --then makes a second call after AddCaCert in the same run, so the CA is known to
    // checkrenew. "ref:date:1899-12-30" passes a DATE by reference. 1899-12-30 is the OLE
    // Automation zero date. The method writes the expiry into it, which is reported as argument 3,
    // counting request as 1 and old as 2.
    CliResult r = Run({"call", "Velmora.Pkcs10Checker", "AddCaCert", ca, "--then", "checkrenew",
                       request, old, "ref:date:1899-12-30"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("checkrenew -> chkOK (0): the request passed every check (I4)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("argument 3 (by reference) -> 2031-06-15 12:00:00 (DATE)"),
              std::string::npos)
        << r.out;

    // A refusing check: named, and exit status 1 as check-enroll gives
    // (arguments in the method's order: request, user id, common name, ...).
    const std::vector<std::string> enroll = {"call",
                                             "Velmora.Pkcs10Checker",
                                             "CheckEnroll",
                                             request,
                                             "42",
                                             "Ann Example",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             ""};
    // The request is followed by user id "42", common name "Ann Example" and nine empty strings.
    // The refusal comes out as chkInvalidOU (8) and exit status 1.
    r = Run(enroll);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("CheckEnroll -> chkInvalidOU (8): organisational unit differs (I4)"),
              std::string::npos)
        << r.out;
    // With --json, each call appears in d['calls'] with its numeric value, name and passed flag.
    // Python prints False for the flag.
    std::vector<std::string> enrollJson = enroll;
    enrollJson.insert(enrollJson.begin(), "--json");
    r = Run(enrollJson);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(JsonValue(dir_, r.out,
                        "d['calls'][0]['value'], d['calls'][0]['name'], d['calls'][0]['passed'], "
                        "d['exitCode']"),
              "8 chkInvalidOU False 1");

    // The first Generate takes an int, the second a double. The matched text requires the first
    // result to end with its type, BSTR, immediately followed by the second call's line.
    r = Run({"call", "Velmora.PukAdminHelper", "Generate", "int:7", "--then", "Generate",
             "double:4.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" (BSTR)\nGenerate -> "), std::string::npos) << r.out;

    struct Case {
        std::vector<std::string> args;
        const char* text;
    } failures[] = {
        {{"call", "Velmora.PukAdminHelper", "Compute", "1", "*", ""},
         "Invoke(Compute) failed: 0x80070057 (E_INVALIDARG): Invalid DP (source "
         "Velmora.PukAdminHelper.1)"},
        {{"call", "Velmora.PukAdminHelper", "Generate", "abc"}, "0x80020005 (DISP_E_TYPEMISMATCH)"},
        {{"call", "Velmora.PukAdminHelper", "Generate"}, "0x8002000E (DISP_E_BADPARAMCOUNT)"},
        {{"call", "Velmora.PukAdminHelper", "Explode"},
         "GetIDsOfNames(Explode) failed: 0x80020006 (DISP_E_UNKNOWNNAME)"},
    };
    // Each failure exits 3: an error from the object, a conversion mismatch ("abc" given for
    // Generate), a wrong argument count, or a name that GetIDsOfNames does not know, so Invoke is
    // never reached.
    for (const Case& c : failures) {
        SCOPED_TRACE(c.text);
        r = Run(c.args);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    r = Run({"call", "Velmora.NoSuchThing", "Generate"});
    // A ProgID that cannot be resolved exits 4, which keeps it apart from failures reported by an
    // object.
    EXPECT_EQ(r.status, 4);
}

TEST_F(PukCommands, MembersComeFromTheTypeDescription)
{
    CliResult r = Run({"members", "Velmora.PukAdmin"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Dispatch ids are right-aligned in five columns followed by two spaces, so ids 1, 8 and 10
    // all line up.
    for (const char* line :
         {"interface: IPukAdmin (IPukAdmin Interface)", "    1  ChangePuk(OldPuk, NewPuk",
          "    8  UnblockCard(Puk, NewUsername, NewPassword, NewPin", "   10  base64Cert"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    r = Run({"--json", "members", "{921AD396-D654-485C-956F-AA82EB97E43B}"});
    // The class is looked up by its CLSID here. The member names come out in the type
    // description's order, printed as a Python list.
    EXPECT_EQ(JsonValue(dir_, r.out, "[m['name'] for m in d['members']]"),
              "['CheckEnroll', 'CheckRenew', 'ExtractCommonName', 'AddCaCert']");
}

TEST_F(PukCommands, UnregisteredClassesGiveRecordsWithoutSource)
{
    // After unregister, failure records no longer carry "(source ...)". The expected line below
    // ends directly after the description.
    ASSERT_EQ(Run({"unregister"}).status, 0);
    CliResult r = Run({"puk-compute", "--serial", "1", "--dp", "*", "--jn", ""});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "velmora: Compute failed: 0x80070057 (E_INVALIDARG): Invalid DP\n");
    // The library's own names still create objects by ProgID.
    r = Run({"call", "Velmora.PukAdminHelper", "Generate", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("is not registered"), std::string::npos) << r.out;
}

} // namespace
