// Finding the single slot that holds a token.
#pragma once

#include "token/pkcs11_library.h"
#include "velmora/types.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Asks the module (through the held lock) for the slots with a token
// present. Exactly one gives S_OK and its identifier in slot. Otherwise,
// with an error record: "Cannot enumerate slots" (0x80000001) when the
// module cannot list them, "No token is present in slots" (0x80000002),
// "Multiple tokens are present in slots" (0x80000003); several readers
// each with a card are refused like one reader with several tokens. slot
// is written only on success.
[[nodiscard]] HRESULT FindSingleToken(const CPkcs11LibraryLock& lock, CK_SLOT_ID& slot);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
