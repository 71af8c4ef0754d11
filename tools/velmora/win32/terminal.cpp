// Lines from descriptors and prompts on the console: see terminal.h.
#include "terminal.h"

#include <windows.h>

#include <io.h>

#include <cerrno>

namespace velmora_cli {

namespace {

// The handle is stored in CTerminal's intptr_t fields, and -1 marks a console that is not open.
HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Echo off while a secret is typed; restored when the object goes.
class NoEcho {
public:
    // If the handle is not a console, GetConsoleMode fails, nothing changes, and the destructor
    // leaves the mode alone. Line and processed input stay on, so Enter ends the read and Ctrl+C
    // still reaches the process.
    explicit NoEcho(HANDLE in) : in_(in)
    {
        if (!GetConsoleMode(in_, &saved_))
            return;
        active_ = SetConsoleMode(in_,
                                 (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                                     ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) != 0;
    }
    ~NoEcho()
    {
        if (active_)
            SetConsoleMode(in_, saved_);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    HANDLE in_;
    DWORD saved_ = 0;
    bool active_ = false;
};

void Write(HANDLE out, const std::string& text)
{
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

// The same routine as on POSIX, built on the CRT's _read; reading one byte at a time leaves later
// lines for later secrets.
bool ReadLine(int fd, std::string& out)
{
    out.clear();
    out.reserve(256); // no reallocation (and stray copy) for any real secret
    bool any = false;
    for (;;) {
        char c = 0;
        const int n = ::_read(fd, &c, 1);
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

// _get_osfhandle gives -1 for a CRT descriptor that is not open.
bool IsOpenDescriptor(int fd) { return ::_get_osfhandle(fd) != -1; }

CTerminal::CTerminal()
{
    // CONIN$ and CONOUT$ are the console itself, so prompts still work when standard input or
    // output is redirected.
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    // The handles are kept only as a pair; if one fails, the other is closed, and IsOpen reports
    // false.
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
        if (in != INVALID_HANDLE_VALUE)
            CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE)
            CloseHandle(out);
        return;
    }
    in_ = reinterpret_cast<intptr_t>(in);
    out_ = reinterpret_cast<intptr_t>(out);
}

CTerminal::~CTerminal()
{
    if (in_ != -1)
        CloseHandle(AsHandle(in_));
    if (out_ != -1)
        CloseHandle(AsHandle(out_));
}

bool CTerminal::IsOpen() const { return in_ != -1; }

bool CTerminal::Prompt(const std::string& label, std::string& line)
{
    line.clear();
    line.reserve(256);
    Write(AsHandle(out_), label + ": ");
    // The console hands out UTF-16; the secret is kept as UTF-8.
    wchar_t units[512];
    DWORD read = 0;
    {
        NoEcho quiet(AsHandle(in_));
        // One ReadConsoleW call reads at most 512 UTF-16 units, and the echo state is restored as
        // soon as the block ends.
        if (!ReadConsoleW(AsHandle(in_), units, 512, &read, nullptr))
            read = 0;
    }
    // With echo off, the typed Enter is not shown, so the prompt writes the line break itself.
    Write(AsHandle(out_), "\r\n");
    DWORD length = read;
    while (length > 0 && (units[length - 1] == L'\n' || units[length - 1] == L'\r'))
        --length;
    // Success means something was read, even a bare Enter: "\r\n" gives read 2 and length 0, so
    // the secret is an empty string and true is returned.
    bool ok = read > 0;
    if (length > 0) {
        // The first call measures the UTF-8 size, and the second converts into the resized line.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        if (bytes > 0) {
            line.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(length), line.data(), bytes,
                                nullptr, nullptr);
        }
    }
    // SecureZeroMemory clears the UTF-16 copy of the secret in a way the compiler does not remove.
    SecureZeroMemory(units, sizeof units);
    return ok;
}

} // namespace velmora_cli
