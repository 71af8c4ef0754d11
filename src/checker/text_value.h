// The text of a directory-string value that the checks compare.
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

// The value as narrow zero-terminated text (CDirectoryString::Read and
// GetText). false, text unchanged, for a value that is no directory string
// and for one that holds a zero character: its text would end there and
// compare equal to a shorter name, while the value itself says more.
[[nodiscard]] bool ReadTextValue(const Quillet::CASN1Element& value, Quillet::CBuffer& text);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
