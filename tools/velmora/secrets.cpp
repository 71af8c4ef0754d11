// See secrets.h.
#include "secrets.h"

#include "args.h"
#include "terminal.h"

namespace velmora_cli {

namespace {

// The existing note covers why the whole capacity is wiped; the writes go through a volatile
// pointer so the compiler cannot drop stores to memory that is cleared and freed right after, and
// clear() then leaves the zeroed buffer allocated.
void WipeString(std::string& s) noexcept
{
    // Cover the whole capacity: a moved-from short string keeps its old
    // characters in place beyond its size.
    s.resize(s.capacity());
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

Secret Prompt(CTerminal& terminal, const std::string& label)
{
    std::string line;
    // The partial line is wiped before throwing, because the exception would otherwise let the
    // string free its buffer with whatever was typed still in it.
    if (!terminal.Prompt(label, line)) {
        WipeString(line);
        throw UsageError("no input for the " + label);
    }
    return Secret(std::move(line));
}

} // namespace

// The old value is wiped before it is replaced, and the source is wiped afterwards, because a
// moved-from short string keeps its characters.
Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        Wipe();
        value_ = std::move(other.value_);
        other.Wipe();
    }
    return *this;
}

void Secret::Wipe() noexcept { WipeString(value_); }

Secret ReadSecret(const std::string& what, int fd, bool confirm)
{
    // A descriptor gives exactly one line and is never asked twice; confirm only applies to
    // terminal prompts.
    if (fd >= 0) {
        std::string line;
        if (!ReadLine(fd, line)) {
            throw UsageError("no line for the " + what + " on descriptor " + std::to_string(fd));
        }
        return Secret(std::move(line));
    }
    CTerminal tty;
    if (!tty.IsOpen()) {
        throw UsageError("no terminal to ask for the " + what +
                         "; pass it on a file descriptor with the matching --...-fd option");
    }
    Secret first = Prompt(tty, what);
    if (confirm) {
        // The second entry is a Secret too, so it is wiped when it leaves scope whether the two
        // entries match or the throw fires.
        Secret again = Prompt(tty, what + " (again)");
        if (again.Value() != first.Value()) {
            throw UsageError("the two entries of the " + what + " differ");
        }
    }
    return first;
}

int DescriptorOption(const std::string& text, const std::string& option)
{
    if (text.empty())
        return -1;
    // Descriptor numbers from 0 to 1 << 20 (1048576) are accepted, and the number must also name
    // an open descriptor, so an empty text means absent while "0" means standard input.
    int fd = static_cast<int>(ParseInteger(text, "--" + option, 0, 1 << 20));
    if (!IsOpenDescriptor(fd)) {
        throw UsageError("--" + option + ": descriptor " + text + " is not open");
    }
    return fd;
}

} // namespace velmora_cli
