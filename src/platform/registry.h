// The registry the registration scripts are written to (registrar.h):
// CRegistryKey, CRegistry and CRegistryTransaction, with the same members on
// every platform for the scripts' use (Find, Create, Delete, HasSubKeys,
// SetValue, DeleteValue; ClassesRoot; Begin, Registry, Commit).
//
// On POSIX systems it is a file of this library's own (posix/registry.h); on
// Windows it is the system's registry (win32/registry.h).
#pragma once

#if defined(_WIN32)
#include "platform/win32/registry.h"
#else
#include "platform/posix/registry.h"
#endif

#include <string_view>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// Compares two names without regard to ASCII case.
[[nodiscard]] bool RegistryNamesEqual(std::string_view a, std::string_view b) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
