// What reading secrets needs from the system (secrets.cpp): lines from a
// file descriptor and prompts on the terminal with echo off. posix/ and
// win32/ hold the two implementations.
#pragma once

#include <cstdint>
#include <string>

namespace velmora_cli {

// Reads up to a line feed, one byte at a time so that the rest of the
// descriptor stays for the next secret. False at end of input with nothing
// read.
bool ReadLine(int fd, std::string& out);

// True when fd is an open descriptor.
bool IsOpenDescriptor(int fd);

// The terminal of the process (POSIX: /dev/tty; Windows: the console), for
// prompts. Closed when the object goes.
class CTerminal {
public:
    CTerminal();
    ~CTerminal();
    CTerminal(const CTerminal&) = delete;
    CTerminal& operator=(const CTerminal&) = delete;

    // False when the process has no terminal.
    bool IsOpen() const;
    // Writes label and ": ", reads one line with echo off (as UTF-8). False
    // when the input ends before a line.
    bool Prompt(const std::string& label, std::string& line);

private:
    // Descriptors (POSIX, both the same) or console handles (Windows); -1
    // when closed.
    intptr_t in_ = -1;
    intptr_t out_ = -1;
};

} // namespace velmora_cli
