// Lines from descriptors and prompts on /dev/tty: see terminal.h.
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace velmora_cli {

namespace {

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

} // namespace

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

bool IsOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

CTerminal::CTerminal() { in_ = out_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

CTerminal::~CTerminal()
{
    if (in_ >= 0)
        ::close(static_cast<int>(in_));
}

bool CTerminal::IsOpen() const { return in_ >= 0; }

bool CTerminal::Prompt(const std::string& label, std::string& line)
{
    NoEcho quiet(static_cast<int>(in_));
    WriteAll(static_cast<int>(out_), label + ": ");
    return ReadLine(static_cast<int>(in_), line);
}

} // namespace velmora_cli
