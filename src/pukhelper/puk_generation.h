// GeneratePuk: a random numeric PUK from the process generator.
//
// Draws 4 x digits bytes in one draw; digit i is the big-endian 32-bit
// number at bytes 4i..4i+3 taken modulo 10. (The reduction makes 0 to 5
// very slightly more likely than 6 to 9; the digits are defined this way.)
#pragma once

#include "quillet/buffer.h"
#include "velmora/results.h"
#include "velmora/types.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// On S_OK out is a text buffer of `digits` characters '0'..'9' (the empty
// text for 0, which draws nothing). On failure out is unchanged:
//   E_OUTOFMEMORY, without an error record, for a negative count or one
//   whose 4 x digits random bytes exceed what a buffer can hold;
//   E_FAIL, reported through the helper's error record ("The system's random
//   source is unavailable"), when the process generator cannot draw.
// The random bytes are wiped after use. Throws std::bad_alloc when memory
// runs out.
[[nodiscard]] HRESULT GeneratePuk(int32_t digits, Quillet::CBuffer& out);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
