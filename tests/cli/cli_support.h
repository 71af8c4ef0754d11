// Running the velmora command in a test: its exit status, standard output
// and standard error, with extra environment and input descriptors.
#pragma once

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace VelmoraTest {

// The expected-value options of check-enroll and check-renew that match the
// holder of the test fixtures.
inline std::vector<std::string> ExpectedValues()
{
    return {"--common-name",
            "Ann Example",
            "--org-unit",
            "Unit",
            "--organization",
            "Org",
            "--locality",
            "Town",
            "--email",
            "ann@example.org",
            "--country",
            "SI",
            "--user-id",
            "42",
            "--legal-subject-id",
            "1234",
            "--personal-id",
            "99",
            "--transaction-limit",
            "1000"};
}

inline std::string Quote(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct CliResult {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line; `redirections` is appended unquoted (e.g.
// "3<file"), `env` is prepended (e.g. "TZ=UTC ").
inline CliResult Shell(const CTempFolder& dir, const std::string& commandLine)
{
    const std::string out = dir.File("stdout"), err = dir.File("stderr");
    // The group keeps the redirections off the commands of a pipeline.
    const int status = std::system(
        ("( " + commandLine + " ) >" + Quote(out) + " 2>" + Quote(err) + " </dev/null").c_str());
    CliResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

inline CliResult Velmora(const CTempFolder& dir, const std::vector<std::string>& args,
                         const std::string& redirections = "", const std::string& env = "")
{
    std::string line = env + Quote(VELMORA_CLI);
    for (const auto& a : args) {
        line += ' ';
        line += Quote(a);
    }
    line += ' ';
    line += redirections;
    return Shell(dir, line);
}

inline std::string CheckerData(const std::string& name)
{
    return std::string(VELMORA_SOURCE_DIR) + "/tests/data/checker/" + name;
}

inline std::string PukHelperData(const std::string& name)
{
    return std::string(VELMORA_SOURCE_DIR) + "/tests/pukhelper/data/" + name;
}

// A JSON document checked and one value read by Python's json module.
inline std::string JsonValue(const CTempFolder& dir, const std::string& json,
                             const std::string& expression)
{
    std::ofstream(dir.File("doc.json")) << json;
    CliResult r = Shell(
        dir,
        "python3 -c " +
            Quote("import json,sys; d=json.load(open(sys.argv[1])); print(" + expression + ")") +
            " " + Quote(dir.File("doc.json")));
    EXPECT_EQ(r.status, 0) << "not JSON: " << json << r.err;
    if (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

} // namespace VelmoraTest
