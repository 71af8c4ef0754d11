// The registry on POSIX systems: a tree of keys with string values, kept in
// a file so that a registration made once is seen by later processes.
//
// Location of the file, first that applies:
//   1. $VELMORA_REGISTRY, when set and not empty (the host names the file);
//   2. $XDG_DATA_HOME/velmora/registry, when XDG_DATA_HOME is an absolute path;
//   3. $HOME/.local/share/velmora/registry (home directory from the password
//      database when HOME is unset).
// Environment variables are ignored in set-user-ID processes (secure_getenv),
// which then use the password database's home directory.
//
// File format (UTF-8, one entry a line, written by Serialize):
//   ; comment
//   [HKCR\CLSID\{...}]          a key, its path from the root
//   @="PukAdmin Class"           the key's default value
//   "ThreadingModel"="Apartment" a named value
// In quoted text \\ \" \n \r \t stand for themselves. Key names are compared
// without regard to ASCII case, as the platform does; the first spelling
// written is kept.
//
// Writers work in a transaction: an exclusive lock on "<file>.lock", read,
// change, write a temporary file and rename it over the registry, so readers
// see the old or the new registry, never a mixture. A registry file that
// cannot be read or parsed is reported and never overwritten. The lock is
// refused when it is a symbolic link or not a regular file; the temporary
// file is made exclusively with a random name ("<file>.new.XXXXXX", mode
// 0600), so that nothing planted in a shared folder is written through.
#pragma once

#include "velmora/types.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

class CRegistryKey {
public:
    explicit CRegistryKey(std::string name) : name_(std::move(name)) { }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;
    CRegistryKey(CRegistryKey&&) noexcept = default;
    CRegistryKey& operator=(CRegistryKey&&) noexcept = default;

    const std::string& Name() const noexcept { return name_; }

    // A key name is not empty and holds no backslash or control character.
    [[nodiscard]] static bool IsValidName(std::string_view name) noexcept;

    CRegistryKey* Find(std::string_view name) noexcept;
    const CRegistryKey* Find(std::string_view name) const noexcept;
    // Follows a backslash-separated path of subkeys; null when one is missing.
    const CRegistryKey* FindPath(std::string_view path) const noexcept;
    // The subkey, created when missing; null for an invalid name. Throws
    // std::bad_alloc.
    CRegistryKey* Create(std::string_view name);
    // Removes the subkey with everything under it; false when there is none.
    bool Delete(std::string_view name) noexcept;
    [[nodiscard]] bool HasSubKeys() const noexcept { return !subKeys_.empty(); }
    const std::vector<std::unique_ptr<CRegistryKey>>& SubKeys() const noexcept { return subKeys_; }

    // Values; the empty name is the default value. Null when absent.
    const std::string* Value(std::string_view name) const noexcept;
    // Throws std::bad_alloc.
    void SetValue(std::string_view name, std::string_view value);
    bool DeleteValue(std::string_view name) noexcept;
    const std::vector<std::pair<std::string, std::string>>& Values() const noexcept
    {
        return values_;
    }

private:
    std::string name_;
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::unique_ptr<CRegistryKey>> subKeys_;
};

class CRegistry {
public:
    CRegistry() = default;

    // HKEY_CLASSES_ROOT ("HKCR"), the only root.
    CRegistryKey& ClassesRoot() noexcept { return root_; }
    const CRegistryKey& ClassesRoot() const noexcept { return root_; }

    // Replaces the content with the registry in text; false (content
    // unchanged) when the text is malformed. Throws std::bad_alloc.
    [[nodiscard]] bool Parse(std::string_view text);
    // The text form of the content. Throws std::bad_alloc.
    std::string Serialize() const;

    // The file's location by the rules above; empty when none can be found.
    // Throws std::bad_alloc.
    static std::string Location();
    // Reads the registry at Location(). A missing file is an empty registry.
    // REGDB_E_READREGDB when the file cannot be read or parsed.
    [[nodiscard]] HRESULT Load();

private:
    CRegistryKey root_{"HKCR"};
};

// A read-modify-write of the registry file under its lock.
class CRegistryTransaction {
public:
    CRegistryTransaction() = default;
    CRegistryTransaction(const CRegistryTransaction&) = delete;
    CRegistryTransaction& operator=(const CRegistryTransaction&) = delete;
    ~CRegistryTransaction();

    // Takes the lock and loads the registry; REGDB_E_READREGDB or
    // REGDB_E_WRITEREGDB on failure.
    [[nodiscard]] HRESULT Begin();
    CRegistry& Registry() noexcept { return registry_; }
    // Writes the registry back; REGDB_E_WRITEREGDB on failure. The lock is
    // held until the transaction ends.
    [[nodiscard]] HRESULT Commit();

private:
    CRegistry registry_;
    std::string path_;
    int lockFile_ = -1;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
