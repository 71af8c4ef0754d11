// The registrar: runs registration scripts against the registry.
//
// Script language (UTF-8 text):
//   script   := ( root '{' body '}' )*        root: HKCR or HKEY_CLASSES_ROOT
//   body     := ( key | value )*
//   key      := flag* name [ '=' 's' text ] [ '{' body '}' ]
//   value    := 'val' name '=' 's' text
//   flag     := NoRemove | ForceRemove | Delete
// Tokens are separated by white space; a token in single quotes may hold
// white space and braces ('' stands for one quote). %NAME% is replaced by the
// value of the variable NAME, taken literally; %% is one percent sign. Words
// of the language are matched without regard to ASCII case.
//
// Registering creates each key (ForceRemove first removes an existing key
// with everything under it; Delete only removes the key) and sets its
// values. Unregistering walks the same keys: a ForceRemove key goes with
// everything under it; other keys lose the named values the script lists and
// then, unless NoRemove, go when no subkey is left under them. Keys that are
// missing are skipped.
//
// The whole script is parsed before anything changes: a malformed script, an
// unknown variable or nesting deeper than 16 keys gives E_FAIL and leaves the
// registry as it was.
#pragma once

#include "platform/registry.h"
#include "velmora/results.h"
#include "velmora/types.h"

#include <span>
#include <string_view>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

struct SRegistrarVariable {
    std::string_view name;
    std::string_view value;
};

enum class ERegistrarMode { rgRegister, rgUnregister };

// Applies script to registry in the given mode. E_OUTOFMEMORY when memory
// runs out (the registry may then be partly changed). Never throws.
[[nodiscard]] HRESULT RunRegistrationScript(std::string_view script,
                                            std::span<const SRegistrarVariable> variables,
                                            ERegistrarMode mode, CRegistry& registry) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
