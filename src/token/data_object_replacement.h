// Replacing a data object whose value the module will not rewrite.
//
// PKCS#11 does not list CKA_VALUE of a CKO_DATA object among the attributes
// that C_SetAttributeValue may change, and standard modules (SoftHSM2
// among them) answer CKR_ATTRIBUTE_READ_ONLY. WriteDataObject then replaces
// the object: it creates a new object with the same label, application and
// privacy and the new value, and only then destroys the old one, so that
// the card always holds one readable object with the label.
#pragma once

#include "token/pkcs11_library.h"
#include "velmora/types.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Replaces the data object `old` (labelled label) by a new one holding the
// length bytes. Order: read the old object's CKA_PRIVATE, create the new
// object, destroy the old one. When the creation fails the old object
// stays; when destroying the old one fails the new one is destroyed again,
// so the old object stays the only one. Any failure gives "Error writing
// the token" (0x80000005); S_OK once the new object is the only one.
[[nodiscard]] HRESULT ReplaceDataObject(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                                        CK_OBJECT_HANDLE old, const char* label, const void* bytes,
                                        uint32_t length);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
