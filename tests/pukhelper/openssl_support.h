// Test support: running OpenSSL's command line, files (temporary folders:
// support/temp_folder.h, included here for the tests that use both).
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

namespace VelmoraTest {

// Runs a shell command; returns its standard output. Fails the test when the
// command exits with another status than expected.
inline std::string RunCommand(const std::string& command, int expectedStatus = 0)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run: " << command;
        return out;
    }
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    const int status = ::pclose(pipe);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_EQ(code, expectedStatus) << "command: " << command;
    return out;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Base64 without line breaks, by OpenSSL.
inline std::string OpenSslBase64(const std::string& path)
{
    std::string text = RunCommand("openssl base64 -A -in '" + path + "'");
    return text;
}

} // namespace VelmoraTest
