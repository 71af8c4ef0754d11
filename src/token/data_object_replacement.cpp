// Replacing a data object the module will not rewrite; see
// data_object_replacement.h.
#include "token/data_object_replacement.h"

#include "runtime/error_report.h"
#include "token/data_object.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

HRESULT ReplaceDataObject(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                          CK_OBJECT_HANDLE old, const char* label, const void* bytes,
                          uint32_t length)
{
    // The new object is as private as the old one.
    CK_BBOOL isPrivate = CK_FALSE;
    CK_ATTRIBUTE privacy = {CKA_PRIVATE, &isPrivate, sizeof isPrivate};
    if (lock->C_GetAttributeValue(session, old, &privacy, 1) != CKR_OK ||
        privacy.ulValueLen != sizeof isPrivate)
        return ReportPukAdminError(tokWriteError);

    CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
    if (FAILED(
            CreateDataObject(lock, session, label, isPrivate != CK_FALSE, bytes, length, &created)))
        return ReportPukAdminError(tokWriteError); // the old object is untouched

    if (lock->C_DestroyObject(session, old) != CKR_OK) {
        // Two objects with the label: take the new one back, so that the
        // old one stays the only record.
        lock->C_DestroyObject(session, created);
        return ReportPukAdminError(tokWriteError);
    }
    return S_OK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
