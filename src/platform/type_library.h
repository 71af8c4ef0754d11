// The platform's type library of this module, where the platform has one.
//
// On Windows the DLL carries its type libraries VelmoraLib (velmora.tlb,
// resource 1 TYPELIB) and VelmoraModernLib (velmora_modern.tlb, resource 2).
// ModuleTypeInfo loads them from the module's own file on first use (no
// registration needed), keeps them for the life of the process and answers
// the type information of an interface from the first that describes it, so
// that IDispatch::GetTypeInfo hands out the platform's real type
// information. RegisterModuleTypeLibrary and UnregisterModuleTypeLibrary
// register and unregister both with the platform (per machine, or per user
// where the machine-wide classes cannot be written).
//
// Elsewhere the platform has no type library: ModuleTypeInfo answers null
// and the other two S_FALSE, and the library answers from, and registers,
// the type description it carries itself (component/type_library.h).
#pragma once

#include "velmora/interfaces.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// The type information of the interface iid, AddRef'ed; null when the
// platform has none or it cannot be loaded.
[[nodiscard]] ITypeInfo* ModuleTypeInfo(REFIID iid) noexcept;

// S_OK when registered (unregistered), S_FALSE when the platform has no type
// libraries of its own, else the platform's first failure. Unregistering a
// type library that is not registered succeeds.
[[nodiscard]] HRESULT RegisterModuleTypeLibrary() noexcept;
[[nodiscard]] HRESULT UnregisterModuleTypeLibrary() noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
