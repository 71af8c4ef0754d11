// The registry: see registry.h.
#include "platform/registry.h"

#include "velmora/results.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

// Every section header's first path component must match this name (case-insensitively), and
// Serialize writes it as the root of every path.
constexpr std::string_view kRootName = "HKCR";
// Starts with ';', so Parse skips it like any other comment line.
constexpr std::string_view kHeader = "; velmora registry 1\n";
// Far beyond any real registry; bounds what a damaged file can make us read.
constexpr std::size_t kMaxFileSize = 16u << 20;

// Escapes exactly the characters ReadQuoted decodes, so any string survives a Serialize and Parse
// round trip. This includes strings with quotes or newlines, which would otherwise end the text or
// the line.
void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += '"';
}

// Reads a quoted string at line[at]; moves at past it. False when malformed.
bool ReadQuoted(std::string_view line, std::size_t& at, std::string& out)
{
    if (at >= line.size() || line[at] != '"')
        return false;
    std::string text;
    std::size_t i = at + 1;
    for (;;) {
        if (i >= line.size())
            return false;
        const char c = line[i++];
        if (c == '"')
            break;
        if (c != '\\') {
            text += c;
            continue;
        }
        if (i >= line.size())
            return false;
        // Only the five escapes AppendQuoted produces are accepted. Any other backslash sequence
        // makes the whole file malformed.
        switch (line[i++]) {
        case '\\': text += '\\'; break;
        case '"': text += '"'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        default: return false;
        }
    }
    // out and at are changed only on success, so a caller that fails keeps its previous position.
    out = std::move(text);
    at = i;
    return true;
}

// Writes depth-first: a key's header and values, then each subkey, with its path joined by
// backslashes, e.g. [HKCR\CLSID\{...}]. Even a key with no values gets a header, so empty keys
// survive a round trip. The default value's empty name is written as '@'.
void SerializeKey(const CRegistryKey& key, const std::string& path, std::string& out)
{
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& [name, value] : key.Values()) {
        if (name.empty())
            out += '@';
        else
            AppendQuoted(out, name);
        out += '=';
        AppendQuoted(out, value);
        out += '\n';
    }
    for (const auto& sub : key.SubKeys())
        SerializeKey(*sub, path + '\\' + sub->Name(), out);
}

std::string GetEnvironment(const char* name)
{
    // secure_getenv returns null in set-user-ID processes. Location then falls through to the
    // password database.
    const char* value = secure_getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string HomeFromPasswordDatabase()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

// Creates every missing directory above path (mode 0700, as for the user's
// data directories).
bool MakeParentDirectories(const std::string& path)
{
    // The search starts at index 1 so that the leading '/' of an absolute path yields no empty
    // directory name. Only prefixes ending before a '/' are made, so the file itself is never
    // created. For "/h/u/velmora/registry" this makes /h, /h/u and /h/u/velmora.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string directory = path.substr(0, slash);
        if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The whole file; false when it cannot be read. A missing file reads as
// empty with exists = false.
bool ReadFile(const std::string& path, std::string& content, bool& exists)
{
    exists = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing file counts as success (empty registry). Any other open error, such as
    // EACCES, is a failure.
    if (fd < 0)
        return errno == ENOENT;
    exists = true;
    std::string text;
    char chunk[8192];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // The read fails rather than truncating once the total would pass kMaxFileSize, so an
        // oversized file is reported like an unreadable one.
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    // content is left untouched on failure.
    if (ok)
        content = std::move(text);
    return ok;
}

bool WriteAll(int fd, std::string_view data) noexcept
{
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A short write resumes with the rest. A return of 0 is treated as failure so that the
        // loop cannot spin forever.
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

CRegistryKey* CRegistryKey::Find(std::string_view name) noexcept
{
    // Linear search with case-insensitive comparison; the first matching subkey is returned.
    for (auto& sub : subKeys_)
        if (RegistryNamesEqual(sub->name_, name))
            return sub.get();
    return nullptr;
}

const CRegistryKey* CRegistryKey::Find(std::string_view name) const noexcept
{
    // The const overload reuses the non-const search, which changes nothing.
    return const_cast<CRegistryKey*>(this)->Find(name);
}

const CRegistryKey* CRegistryKey::FindPath(std::string_view path) const noexcept
{
    const CRegistryKey* key = this;
    // Each backslash-separated component is one Find, e.g. "CLSID\{x}\ProgID" makes three. An
    // empty path returns this key itself.
    while (key != nullptr && !path.empty()) {
        const std::size_t slash = path.find('\\');
        key = key->Find(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return key;
}

CRegistryKey* CRegistryKey::Create(std::string_view name)
{
    if (!IsValidName(name))
        return nullptr;
    // An existing key is returned with its first spelling and content. This is how Parse merges a
    // header that names an existing key.
    if (CRegistryKey* existing = Find(name))
        return existing;
    // New keys are appended, so Serialize writes subkeys in creation order.
    subKeys_.push_back(std::make_unique<CRegistryKey>(std::string(name)));
    return subKeys_.back().get();
}

bool CRegistryKey::Delete(std::string_view name) noexcept
{
    for (auto it = subKeys_.begin(); it != subKeys_.end(); ++it) {
        if (RegistryNamesEqual((*it)->name_, name)) {
            // Erasing the unique_ptr destroys the whole subtree; pointers into it are left
            // dangling.
            subKeys_.erase(it);
            return true;
        }
    }
    return false;
}

const std::string* CRegistryKey::Value(std::string_view name) const noexcept
{
    for (const auto& [valueName, value] : values_)
        if (RegistryNamesEqual(valueName, name))
            return &value;
    return nullptr;
}

void CRegistryKey::SetValue(std::string_view name, std::string_view value)
{
    for (auto& [valueName, stored] : values_) {
        if (RegistryNamesEqual(valueName, name)) {
            // The stored name keeps its first spelling; only the value is replaced.
            stored.assign(value);
            return;
        }
    }
    values_.emplace_back(std::string(name), std::string(value));
}

bool CRegistryKey::DeleteValue(std::string_view name) noexcept
{
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (RegistryNamesEqual(it->first, name)) {
            values_.erase(it);
            return true;
        }
    }
    return false;
}

bool CRegistry::Parse(std::string_view text)
{
    // Builds into a local root and moves it into root_ only after the last line. A malformed line
    // therefore leaves the previous content untouched.
    CRegistryKey root{std::string(kRootName)};
    CRegistryKey* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Drops a trailing carriage return so that CRLF files parse like LF files.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.size() < 2 || line.back() != ']')
                return false;
            // The text between the brackets, e.g. "HKCR\CLSID\{x}". Each component after the root
            // is found or created in turn, so "[HKCR]" alone selects the root.
            std::string_view path = line.substr(1, line.size() - 2);
            std::size_t slash = path.find('\\');
            if (!RegistryNamesEqual(path.substr(0, slash), kRootName))
                return false;
            current = &root;
            while (slash != std::string_view::npos) {
                path = path.substr(slash + 1);
                slash = path.find('\\');
                // Create returns null for an empty or invalid component, so a header such as
                // [HKCR\a\\b] makes the file malformed.
                current = current->Create(path.substr(0, slash));
                if (current == nullptr)
                    return false;
            }
            continue;
        }
        // A value line before any header is malformed.
        if (current == nullptr)
            return false;
        std::size_t at = 0;
        std::string name;
        // '@' marks the default value (empty name). A quoted name must not be empty, so it cannot
        // alias the default value.
        if (line[0] == '@')
            at = 1;
        else if (!ReadQuoted(line, at, name) || name.empty())
            return false;
        std::string value;
        // '=' must follow the name directly and the quoted value must end the line; no spaces are
        // allowed around either.
        if (at >= line.size() || line[at] != '=')
            return false;
        ++at;
        if (!ReadQuoted(line, at, value) || at != line.size())
            return false;
        // A repeated value name in a key replaces the earlier value.
        current->SetValue(name, value);
    }
    root_ = std::move(root);
    return true;
}

std::string CRegistry::Serialize() const
{
    std::string out(kHeader);
    SerializeKey(root_, std::string(kRootName), out);
    return out;
}

std::string CRegistry::Location()
{
    std::string named = GetEnvironment("VELMORA_REGISTRY");
    if (!named.empty())
        return named;
    const std::string dataHome = GetEnvironment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and the HOME rule applies.
    if (!dataHome.empty() && dataHome[0] == '/')
        return dataHome + "/velmora/registry";
    std::string home = GetEnvironment("HOME");
    if (home.empty())
        home = HomeFromPasswordDatabase();
    if (home.empty())
        return {};
    return home + "/.local/share/velmora/registry";
}

HRESULT CRegistry::Load()
{
    const std::string path = Location();
    if (path.empty())
        return REGDB_E_READREGDB;
    std::string text;
    bool exists = false;
    if (!ReadFile(path, text, exists))
        return REGDB_E_READREGDB;
    // A missing file reads as empty text, which parses to an empty root, so Load returns S_OK with
    // no keys.
    if (!Parse(text))
        return REGDB_E_READREGDB;
    return S_OK;
}

CRegistryTransaction::~CRegistryTransaction()
{
    // Closing the descriptor also drops the flock. The lock therefore lasts exactly as long as
    // this object, whether or not Commit ran.
    if (lockFile_ >= 0)
        close(lockFile_); // releases the lock
}

HRESULT CRegistryTransaction::Begin()
{
    path_ = CRegistry::Location();
    if (path_.empty() || !MakeParentDirectories(path_))
        return REGDB_E_WRITEREGDB;
    // A symbolic link planted in a shared folder must not make the writer
    // open (and create or lock) whatever it points to.
    const std::string lockPath = path_ + ".lock";
    // O_NOFOLLOW makes open fail when the last path component is a symbolic link.
    lockFile_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile_ < 0)
        return REGDB_E_WRITEREGDB;
    struct stat lockStatus { };
    // Rejects a lock path that is a FIFO, device or directory.
    if (fstat(lockFile_, &lockStatus) != 0 || !S_ISREG(lockStatus.st_mode))
        return REGDB_E_WRITEREGDB;
    int locked = 0;
    // Blocks until any other writer's transaction ends. The call is retried when a signal
    // interrupts it.
    do
        locked = flock(lockFile_, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
        return REGDB_E_WRITEREGDB;
    std::string text;
    bool exists = false;
    // The file is read only once the lock is held. No other writer can change it between this read
    // and Commit's rename.
    if (!ReadFile(path_, text, exists) || !registry_.Parse(text))
        return REGDB_E_READREGDB;
    return S_OK;
}

HRESULT CRegistryTransaction::Commit()
{
    if (lockFile_ < 0)
        return E_UNEXPECTED;
    const std::string text = registry_.Serialize();
    // A fresh file of a name nobody could have chosen in advance, created
    // exclusively (never through a planted link or into someone else's
    // file), in the registry's folder so that the rename stays atomic.
    std::string temporary = path_ + ".new.XXXXXX";
    // mkostemp replaces the XXXXXX in place, hence the writable buffer. It creates the file
    // exclusively, with mode 0600.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return REGDB_E_WRITEREGDB;
    // fsync comes before the rename so that the new name never points at data not yet on disk.
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    // close is checked because it can report a delayed write error. On any failure the temporary
    // file is removed and the registry file keeps its old content.
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path_.c_str()) != 0) {
        unlink(temporary.c_str());
        return REGDB_E_WRITEREGDB;
    }
    return S_OK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
