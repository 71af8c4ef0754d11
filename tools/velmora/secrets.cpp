// See secrets.h.
#include "secrets.h"

#include "args.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace velmora_cli {

namespace {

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

// Reads up to a line feed, one byte at a time so that the rest of the
// descriptor stays for the next secret. False at end of input with nothing read.
bool ReadLine(int fd, std::string& out)
{
    out.clear();
    out.reserve(256); // no reallocation (and stray copy) for any real secret
    bool any = false;
    for (;;) {
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        out.push_back(c);
    }
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    return any;
}

// Terminal state to restore if the user interrupts a prompt.
int g_ttyFd = -1;
struct termios g_saved;

void RestoreAndReraise(int sig)
{
    if (g_ttyFd >= 0)
        tcsetattr(g_ttyFd, TCSAFLUSH, &g_saved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

class NoEcho {
public:
    explicit NoEcho(int fd) : fd_(fd)
    {
        if (tcgetattr(fd_, &saved_) != 0)
            return;
        g_saved = saved_;
        g_ttyFd = fd_;
        oldInt_ = std::signal(SIGINT, RestoreAndReraise);
        oldTerm_ = std::signal(SIGTERM, RestoreAndReraise);
        struct termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho()
    {
        if (!active_)
            return;
        tcsetattr(fd_, TCSAFLUSH, &saved_);
        std::signal(SIGINT, oldInt_);
        std::signal(SIGTERM, oldTerm_);
        g_ttyFd = -1;
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    int fd_;
    bool active_ = false;
    struct termios saved_ { };
    void (*oldInt_)(int) = SIG_DFL;
    void (*oldTerm_)(int) = SIG_DFL;
};

void WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

Secret Prompt(int tty, const std::string& label)
{
    std::string line;
    {
        NoEcho quiet(tty);
        WriteAll(tty, label + ": ");
        if (!ReadLine(tty, line)) {
            WipeString(line);
            throw UsageError("no input for the " + label);
        }
    }
    return Secret(std::move(line));
}

} // namespace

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
    if (fd >= 0) {
        std::string line;
        if (!ReadLine(fd, line)) {
            throw UsageError("no line for the " + what + " on descriptor " + std::to_string(fd));
        }
        return Secret(std::move(line));
    }
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        throw UsageError("no terminal to ask for the " + what +
                         "; pass it on a file descriptor with the matching --...-fd option");
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{tty};
    Secret first = Prompt(tty, what);
    if (confirm) {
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
    int fd = static_cast<int>(ParseInteger(text, "--" + option, 0, 1 << 20));
    if (::fcntl(fd, F_GETFD) < 0) {
        throw UsageError("--" + option + ": descriptor " + text + " is not open");
    }
    return fd;
}

} // namespace velmora_cli
