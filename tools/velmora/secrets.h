// Reading PINs, PUKs and passwords without putting them on the command line,
// where other users see them in the process list and the shell keeps them in
// its history. A secret comes from a prompt on the terminal with echo off, or
// from a file descriptor the caller opened (one line per secret, so several
// secrets can share one descriptor). Secrets are wiped when released.
#pragma once

#include <string>

namespace velmora_cli {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string value) : value_(std::move(value)) { }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { other.Wipe(); }
    Secret& operator=(Secret&& other) noexcept;
    ~Secret() { Wipe(); }

    const std::string& Value() const { return value_; }
    bool Empty() const { return value_.empty(); }

private:
    void Wipe() noexcept;
    std::string value_;
};

// Reads one secret. With fd >= 0, one line from that descriptor (the line
// feed and a carriage return before it are not part of the secret). With
// fd < 0, prompts on /dev/tty with echo off; with confirm, asks twice and
// refuses values that differ. Throws UsageError when there is neither a
// descriptor nor a terminal, or the input ends before the secret.
Secret ReadSecret(const std::string& what, int fd, bool confirm);

// The descriptor given by an option such as --pin-fd, or -1 when absent.
int DescriptorOption(const std::string& text, const std::string& option);

} // namespace velmora_cli
