// GUIDs as registry text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include "velmora/types.h"

#include <string_view>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// 38 characters and a terminating 0.
struct SGuidText {
    char text[39];
};

// Upper-case hexadecimal, in braces.
SGuidText FormatGuid(const GUID& guid) noexcept;
// Exactly the braced form (hex digits in either case); false leaves *guid
// unchanged.
[[nodiscard]] bool ParseGuid(std::string_view text, GUID* guid) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
