// The data objects the issuing system keeps on a card: class CKO_DATA,
// application "RAZ" and a two-letter label ("dp" card signature, "jn" card
// key, "jh" PIN record, "ap" PUK switch marker; docs/card-layout.md).
//
// Every function runs on an open session, through the module lock the
// caller holds, and reports its own failure with an error record.
#pragma once

#include "cardformat/card_format.h"
#include "quillet/buffer.h"
#include "token/pkcs11_library.h"
#include "velmora/types.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// The longest value read from a card: far above any certificate or data
// object a card holds. A longer length announced by the module is not
// believed, and no buffer of that size is made.
inline constexpr CK_ULONG kMaxCardValueLength = 64 * 1024;

// Searches for the data object labelled label (zero-terminated text) with
// the template CKA_CLASS = CKO_DATA, CKA_APPLICATION = "RAZ", CKA_LABEL =
// label, asking for at most one object; C_FindObjectsFinal follows the
// search whatever it gave. S_OK with handle 0 when nothing matched.
// Failure: "Cannot find a data object on the token" (0x80000006).
[[nodiscard]] HRESULT FindDataObject(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                                     const char* label, CK_OBJECT_HANDLE& handle);

// Reads the CKA_VALUE of the data object labelled label: a size query, then
// the value into a buffer of that size. found is false, and buffer
// untouched, when there is no such object. The search's failure is passed
// on; a failed read, an announced size above kMaxCardValueLength, or a
// value whose length differs from the size the module announced, gives
// "Error reading the token" (0x80000004). buffer is written only when the
// value was read whole.
[[nodiscard]] HRESULT ReadDataObject(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                                     const char* label, Quillet::CBuffer& buffer, bool& found);

// Replaces the CKA_VALUE of the data object labelled label with length
// bytes. The search's failure is passed on; the value is then set on the
// handle found, also when it is 0 (no such object), and a refusal gives
// "Error writing the token" (0x80000005). A module that answers
// CKR_ATTRIBUTE_READ_ONLY for an object found has the object replaced
// instead (ReplaceDataObject, data_object_replacement.h).
[[nodiscard]] HRESULT WriteDataObject(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                                      const char* label, const void* bytes, uint32_t length);

// Creates a token data object with, in this order, CKA_CLASS = CKO_DATA,
// CKA_TOKEN = true, CKA_PRIVATE = isPrivate, CKA_APPLICATION = "RAZ",
// CKA_LABEL = label and CKA_VALUE = the length bytes; its handle goes to
// created when that is not null. Failure: "Cannot create a data object on
// the token" (0x80000007).
[[nodiscard]] HRESULT CreateDataObject(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                                       const char* label, bool isPrivate, const void* bytes,
                                       uint32_t length, CK_OBJECT_HANDLE* created = nullptr);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
