// velmora check-enroll, check-renew, common-name: results, exit status,
// input forms, JSON, usage errors.
#include "cli_support.h"

#include <gtest/gtest.h>

namespace {

using namespace VelmoraTest;

// The values the checker fixtures were made with.

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    // args is taken by value, so the caller's vector is never changed. The concatenated copy is
    // returned.
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> Replace(std::vector<std::string> values, const std::string& option,
                                 const std::string& value)
{
    // i + 1 < size keeps values[i + 1] in range, so an option in the last position is left alone.
    // Every occurrence is replaced, and an absent option leaves the vector unchanged. For example,
    // {"--organization", "X"} becomes {"--organization", "Other"}.
    for (std::size_t i = 0; i + 1 < values.size(); ++i)
        if (values[i] == option)
            values[i + 1] = value;
    return values;
}

TEST(RequestCommands, CheckEnrollPrintsTheCodeAndTellsRefusalByExitStatus)
{
    CTempFolder dir;
    const std::string request = CheckerData("full-sha1-1024.pem");
    struct Case {
        const char* name;
        std::vector<std::string> values;
        int status;
        const char* line;
    } cases[] = {
        {"all values", ExpectedValues(), 0, "result: chkOK (0): the request passed every check"},
        {"another organisation", Replace(ExpectedValues(), "--organization", "Other"), 1,
         "result: chkInvalidO (7): organisation differs"},
        {"another limit", Replace(ExpectedValues(), "--transaction-limit", "999"), 1,
         "result: chkInvalidTransactionLimit (15): transaction limit differs"},
        {"no values: the common name is compared first",
         {},
         1,
         "result: chkInvalidCN (6): common name differs"},
    };
    // Exit status 0 means chkOK, and 1 means any refusing result code. The printed line gives the
    // code's name, its number and its meaning.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = Velmora(dir, With({"check-enroll", "--request", request}, c.values));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
}

TEST(RequestCommands, RequestFilesInEveryFormTheObjectIsStricter)
{
    CTempFolder dir;
    const std::string pem = CheckerData("full-sha1-1024.pem");
    // The DER copy is converted from the PEM fixture by openssl req.
    ASSERT_EQ(
        Shell(dir,
              "openssl req -in " + Quote(pem) + " -outform DER -out " + Quote(dir.File("req.der")))
            .status,
        0);
    // grep -v drops the BEGIN and END armour lines, which contain "-----", leaving the bare Base64
    // body.
    ASSERT_EQ(
        Shell(dir, "grep -v -- ----- " + Quote(pem) + " > " + Quote(dir.File("req.b64"))).status,
        0);
    std::ofstream(dir.File("garbage")) << "this is no request\n";
    // The same request with the last byte of its signature changed.
    ASSERT_EQ(
        Shell(dir,
              "python3 -c " +
                  Quote("import sys; b = bytearray(open(sys.argv[1], 'rb').read()); b[-1] ^= 1; "
                        "open(sys.argv[2], 'wb').write(b)") +
                  " " + Quote(dir.File("req.der")) + " " + Quote(dir.File("bad-signature.der")))
            .status,
        0);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string redirections;
        int status;
        const char* text;
    } cases[] = {
        {"PEM", {"--request", pem}, "", 0, "chkOK (0)"},
        {"DER", {"--request", dir.File("req.der")}, "", 0, "chkOK (0)"},
        {"Base64", {"--request", dir.File("req.b64")}, "", 0, "chkOK (0)"},
        {"standard input", {"--request", "-"}, "0<" + Quote(pem), 0, "chkOK (0)"},
        // The checker takes the NEW CERTIFICATE REQUEST armour itself, but no DER.
        {"PEM as it is", {"--request", pem, "--as-is"}, "", 0, "chkOK (0)"},
        {"DER as it is", {"--request", dir.File("req.der"), "--as-is"}, "", 1, "chkInvalidB64 (1)"},
        {"neither PEM, DER nor Base64",
         {"--request", dir.File("garbage")},
         "",
         2,
         "expected PEM, DER or Base64"},
        {"a broken signature",
         {"--request", dir.File("bad-signature.der")},
         "",
         1,
         "chkBadSignature (4)"},
        {"a broken signature, not verified",
         {"--request", dir.File("bad-signature.der"), "--no-verify"},
         "",
         0,
         "chkOK (0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ExpectedValues is appended after the request options, so every case compares the same
        // fields and only the request input varies.
        std::vector<std::string> args = With(With({"check-enroll"}, c.args), ExpectedValues());
        // This quoted command line is used only for the standard-input case below.
        std::string line = Quote(VELMORA_CLI);
        for (const auto& a : args)
            line += " " + Quote(a);
        // Shell() gives the command /dev/null as input: standard input comes
        // through a subshell here.
        CliResult r = c.redirections.empty()
            ? Velmora(dir, args)
            : Shell(dir, "( " + line + " " + c.redirections + " )");
        // 0 means passed and 1 means refused by the checker. 2 means the file was read as neither
        // PEM, DER nor Base64, which is a usage error reported before the object is called.
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // Results are printed on standard output and usage errors on standard error, so both
        // streams are searched.
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    }
}

TEST(RequestCommands, RenewalPrintsTheExpiryWithItsOffsetAndInUtc)
{
    CTempFolder dir;
    const std::vector<std::string> renew = {"check-renew", "--request",
                                            CheckerData("full-sha1-1024.pem"), "--old-cert",
                                            CheckerData("holder.b64")};
    // notAfter is 2031-06-15 12:00:00 UTC.
    CliResult r = Velmora(dir, With(renew, {"--ca", CheckerData("ca.pem")}), "", "TZ=UTC ");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("expiry: 2031-06-15T12:00:00+00:00 (UTC 2031-06-15T12:00:00Z)\n"),
              std::string::npos)
        << r.out;
    // In POSIX time zone names the sign is inverted, so Etc/GMT-2 is UTC+2. 12:00Z therefore
    // prints as 14:00+02:00.
    r = Velmora(dir, With(renew, {"--ca", CheckerData("ca.pem")}), "", "TZ=Etc/GMT-2 ");
    EXPECT_NE(r.out.find("expiry: 2031-06-15T14:00:00+02:00 (UTC 2031-06-15T12:00:00Z)\n"),
              std::string::npos)
        << r.out;
    // The object converts with the offset in force now, also for an expiry in
    // another season: the printed offset is that one, so the instant is right.
    r = Velmora(dir, With({"--json"}, With(renew, {"--ca", CheckerData("ca.pem")})), "",
                "TZ=America/New_York ");
    // date +%z prints "-0400" or "-0500". It is rewritten as "-04:00" or "-05:00", and the local
    // hour of 12:00Z is 08 or 07 accordingly.
    const std::string now = Shell(dir, "TZ=America/New_York date +%z").out;
    const std::string offset = now.substr(0, 3) + ":" + now.substr(3, 2);
    const std::string hour = offset == "-04:00" ? "08" : "07";
    EXPECT_EQ(JsonValue(dir, r.out, "d['expiry'], d['expiryUtc']"),
              "2031-06-15T" + hour + ":00:00" + offset + " 2031-06-15T12:00:00Z");

    // Without the issuing CA: refused, no expiry.
    r = Velmora(dir, renew);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("chkInvalidCert (17)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("expiry"), std::string::npos) << r.out;
}

TEST(RequestCommands, JsonOutputCarriesTheResult)
{
    CTempFolder dir;
    CliResult r =
        Velmora(dir,
                With({"--json", "check-enroll", "--request", CheckerData("full-sha1-1024.pem")},
                     Replace(ExpectedValues(), "--organization", "Other")));
    EXPECT_EQ(r.status, 1);
    // The JSON carries the numeric result, its name, a passed flag and the exit code, all matching
    // the text form: 7, chkInvalidO, False, 1.
    EXPECT_EQ(JsonValue(dir, r.out, "d['result'], d['name'], d['passed'], d['exitCode']"),
              "7 chkInvalidO False 1");

    // --json is also accepted after the command's own options.
    r = Velmora(dir, {"common-name", "--request", CheckerData("full-sha1-1024.pem"), "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(JsonValue(dir, r.out, "d['commonName']"), "Ann Example");
}

TEST(RequestCommands, CommonNameAndItsFailure)
{
    CTempFolder dir;
    CliResult r = Velmora(dir, {"common-name", "--request", CheckerData("full-sha1-1024.pem")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "common name: Ann Example\n");
    // A request with no common name makes the object fail with E_FAIL, which is reported as status
    // 3.
    r = Velmora(dir, {"common-name", "--request", CheckerData("no-cn.pem")});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("0x80004005 (E_FAIL)"), std::string::npos) << r.err;
}

TEST(RequestCommands, UsageErrorsExitWithTwo)
{
    CTempFolder dir;
    // The cases are: no command, an unknown command, a missing option, a missing option value, an
    // unreadable file, an unknown option, a repeated --email, and --digits values that are not a
    // number or are zero.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"no-such-command"},
        {"check-enroll"},
        {"check-enroll", "--request"},
        {"check-enroll", "--request", "/nonexistent/request.pem"},
        {"check-enroll", "--request", CheckerData("full-sha1-1024.pem"), "--colour", "red"},
        {"check-enroll", "--request", CheckerData("full-sha1-1024.pem"), "--email", "a", "--email",
         "b"},
        {"puk-generate", "--digits", "eight"},
        {"puk-generate", "--digits", "0"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        CliResult r = Velmora(dir, args);
        // A usage error exits 2, writes only to standard error and leaves standard output empty.
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(r.out.empty()) << r.out;
        // With --json the same outcome is also one JSON object on standard output.
        std::vector<std::string> withJson = args;
        withJson.insert(withJson.begin(), "--json");
        // With --json, the same error is also a single JSON object on standard output, with kind
        // "usage", exit code 2 and a non-empty message.
        r = Velmora(dir, withJson);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(JsonValue(dir, r.out,
                            "d['error']['kind'], d['exitCode'], len(d['error']['message']) > 0"),
                  "usage 2 True");
    }
    // The option may also follow the command.
    CliResult r = Velmora(dir, {"check-enroll", "--request", "/nonexistent/request.pem", "--json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(
        JsonValue(dir, r.out, "d['error']['command'], 'nonexistent' in d['error']['message']"),
        "check-enroll True");
    // --version together with --json reports a non-empty version and exit code 0.
    r = Velmora(dir, {"--json", "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(JsonValue(dir, r.out, "d['version'] != '', d['exitCode']"), "True 0");
}

// The command's version line, then the cryptographic library's banner.
TEST(RequestCommands, VersionNamesTheCommandAndTheCryptographicLibrary)
{
    CTempFolder dir;
    CliResult r = Velmora(dir, {"--version"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
    // rfind with position 0 checks only for a prefix. The first line must start with "velmora ",
    // and the rest of the output must be exactly the library banner line.
    EXPECT_EQ(r.out.rfind("velmora ", 0), 0u) << r.out;
    const std::size_t firstLine = r.out.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(r.out.substr(firstLine + 1), "Quillet version: 1.1.1.7\n");
}

TEST(RequestCommands, EveryCommandHasHelp)
{
    CTempFolder dir;
    CliResult overview = Velmora(dir, {"--help"});
    ASSERT_EQ(overview.status, 0);
    const std::string reference =
        Slurp(std::string(VELMORA_SOURCE_DIR) + "/docs/command-reference.md");
    for (const char* command :
         {"check-enroll", "check-renew", "common-name", "request", "certificate", "puk-compute",
          "puk-generate", "puk-encode", "card", "members", "call", "register", "unregister"}) {
        SCOPED_TRACE(command);
        // The overview lists each command indented by two spaces and followed by a space, so a
        // command name that is only a prefix of another one does not match.
        EXPECT_NE(overview.out.find(std::string("  ") + command + " "), std::string::npos);
        CliResult help = Velmora(dir, {command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: velmora", 0), 0u) << help.out;
        // The reference documents the help as the command prints it.
        EXPECT_NE(reference.find(help.out), std::string::npos)
            << "docs/command-reference.md is out of date";
    }
}

} // namespace
