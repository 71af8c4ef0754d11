// Registration of the library: DllRegisterServer and DllUnregisterServer
// (exports.h) write and remove the application, class and type-library
// entries in the registry (platform/registry.h).
//
// Registering runs, in one registry transaction: the application script with
// %APPID%; each class's script in class-table order with %MODULE% (the full
// path of the library as loaded) and %APPID%; then the type libraries
// VelmoraLib and VelmoraModernLib. Where the platform has type libraries of
// its own (Windows: velmora.tlb and velmora_modern.tlb in the DLL,
// platform/type_library.h) the platform registers them; elsewhere these
// entries describe the type descriptions compiled into the library, for
// each of the two:
//   TypeLib\{LIBID}\1.0 = its help string ("Velmora 1.0 Type Library")
//       FLAGS = "0", HELPDIR = the library's directory,
//       409\linux64 = the library's path (the type description is compiled in)
//   Interface\{IID} = the interface's name, for each of its interfaces
//       ProxyStubClsid32 = the automation marshaler's class,
//       TypeLib = "{LIBID}" with Version = "1.0"
// It stops at the first failure and returns it, keeping what was written
// before it. Unregistering removes the class entries and the type libraries
// first, then runs the application script in removal mode; the shared roots
// (AppID, CLSID, TypeLib, Interface) stay.
//
// The platform runs registration under a neutral thread locale; text here is
// always UTF-8, so there is nothing to switch.
#pragma once

#include "platform/registry.h"
#include "velmora/types.h"

#include <string_view>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// The two steps on a registry already loaded (what the exports run inside
// their transaction). modulePath is the library's full path.
[[nodiscard]] HRESULT RegisterServer(Platform::CRegistry& registry,
                                     std::string_view modulePath) noexcept;
[[nodiscard]] HRESULT UnregisterServer(Platform::CRegistry& registry) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora
