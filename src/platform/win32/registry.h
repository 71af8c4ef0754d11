// The registry on Windows: the system's own, through advapi32.
//
// A CRegistryKey is an open key; the keys it finds or creates are opened
// below it and stay open (owned by it) until it goes. Every change is made
// at once. A change the system refuses is remembered by the transaction,
// whose Commit then reports REGDB_E_WRITEREGDB; the key handed out for a
// key that could not be created or opened takes any further change as
// refused as well.
//
// The root is HKEY_CLASSES_ROOT when the process may write the machine's
// classes (HKLM\Software\Classes, an administrator's registration), and
// HKCU\Software\Classes otherwise (a per-user registration).
//
// Names and values are UTF-8, converted to UTF-16 for the system; values
// are written as REG_SZ.
#pragma once

#include "velmora/results.h"
#include "velmora/types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// What the keys of one transaction share.
struct SRegistryStatus {
    bool refused = false;
};

class CRegistryKey {
public:
    // Owns handle (null: a key that could not be opened).
    CRegistryKey(HKEY handle, std::string name, SRegistryStatus& status, bool owned = true);
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;
    ~CRegistryKey();

    const std::string& Name() const noexcept { return name_; }

    // A key name is not empty and holds no backslash or control character.
    [[nodiscard]] static bool IsValidName(std::string_view name) noexcept;

    // The subkey, or null when there is none. Throws std::bad_alloc.
    CRegistryKey* Find(std::string_view name);
    // The subkey, created when missing; null for an invalid name. Throws
    // std::bad_alloc.
    CRegistryKey* Create(std::string_view name);
    // Removes the subkey with everything under it; false when there is none.
    bool Delete(std::string_view name);
    [[nodiscard]] bool HasSubKeys() const noexcept;

    // The empty name is the default value. Throws std::bad_alloc.
    void SetValue(std::string_view name, std::string_view value);
    bool DeleteValue(std::string_view name);

private:
    CRegistryKey* Open(std::string_view name, bool create);

    HKEY handle_;
    bool owned_;
    std::string name_;
    SRegistryStatus& status_;
    std::vector<std::unique_ptr<CRegistryKey>> subKeys_;
};

class CRegistry {
public:
    CRegistry() = default;
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // The root of the classes ("HKCR"); valid after a successful Begin of
    // the transaction that holds this registry.
    CRegistryKey& ClassesRoot() noexcept { return *root_; }

private:
    friend class CRegistryTransaction;
    std::unique_ptr<CRegistryKey> root_;
};

// The changes of one registration or unregistration.
class CRegistryTransaction {
public:
    CRegistryTransaction() = default;
    CRegistryTransaction(const CRegistryTransaction&) = delete;
    CRegistryTransaction& operator=(const CRegistryTransaction&) = delete;

    // Opens the root; REGDB_E_WRITEREGDB when neither root can be written.
    // Throws std::bad_alloc.
    [[nodiscard]] HRESULT Begin();
    CRegistry& Registry() noexcept { return registry_; }
    // REGDB_E_WRITEREGDB when the system refused a change (the changes made
    // before it stay), else S_OK.
    [[nodiscard]] HRESULT Commit();

private:
    SRegistryStatus status_;
    CRegistry registry_;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
