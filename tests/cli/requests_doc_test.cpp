// docs/requests.md: its OpenSSL and Python recipes, taken from the file and
// run as written, make requests that the enrolment check accepts; and the
// quoted CPS value it warns about is refused as it says.
#include "cli_support.h"

#include <gtest/gtest.h>

namespace {

using namespace VelmoraTest;

// Writes every fenced block of docs/requests.md that names a file after its
// language ("```sh check.sh") into the directory.
void ExtractBlocks(const CTempFolder& dir)
{
    const std::string script = R"py(
import re, sys
doc, out = sys.argv[1], sys.argv[2]
blocks = re.findall(r"^```\w+ (\S+)\n(.*?)^```$", open(doc).read(), re.M | re.S)
for name, body in blocks:
    open(out + "/" + name, "w").write(body)
print(" ".join(name for name, _ in blocks))
)py";
    CliResult r = Shell(dir,
                        "python3 -c " + Quote(script) + " " +
                            Quote(std::string(VELMORA_SOURCE_DIR) + "/docs/requests.md") + " " +
                            Quote(dir.Path()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "velmora-request.cnf make-with-openssl.sh make_request.py check.sh\n");
}

std::string InDir(const CTempFolder& dir, const std::string& command)
{
    const std::string cli = VELMORA_CLI;
    return "cd " + Quote(dir.Path()) + " && export PATH=" + Quote(cli.substr(0, cli.rfind('/'))) +
        ":$PATH && " + command;
}

TEST(RequestsDocument, TheOpenSslRecipeMakesAnAcceptedRequest)
{
    CTempFolder dir;
    ExtractBlocks(dir);
    CliResult r = Shell(dir, InDir(dir, "sh make-with-openssl.sh"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("signature algorithm: sha1WithRSAEncryption (accepted)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("fails: nothing"), std::string::npos) << r.out;
    r = Shell(dir, InDir(dir, "sh check.sh"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result: chkOK (0): the request passed every check"), std::string::npos)
        << r.out;
}

TEST(RequestsDocument, ThePythonRecipeMakesAnAcceptedRequest)
{
    CTempFolder dir;
    ExtractBlocks(dir);
    CliResult r = Shell(dir, InDir(dir, "python3 make_request.py && sh check.sh"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result: chkOK (0): the request passed every check"), std::string::npos)
        << r.out;
}

TEST(RequestsDocument, TheQuotedValueItWarnsAboutLosesTheLineBreaks)
{
    CTempFolder dir;
    ExtractBlocks(dir);
    // The same configuration with the CPS value in quotes.
    CliResult r =
        Shell(dir,
              InDir(dir,
                    "sed -i 's/^CPS.1 *= \\(.*\\)$/CPS.1 = \"\\1\"/' velmora-request.cnf && "
                    "grep -q 'CPS.1 = \"' velmora-request.cnf && sh make-with-openssl.sh; "
                    "sh check.sh"));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("chkInvalidUserID (12)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("found: \"42nlegalSubjectID: 5012345npersonalID"), std::string::npos)
        << r.out;
}

} // namespace
