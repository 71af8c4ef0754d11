// The data objects of the issuing system on a card; see data_object.h.
#include "token/data_object.h"

#include "runtime/error_report.h"
#include "token/data_object_replacement.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// Label and application lengths exclude the terminating zero, since PKCS #11 text attributes carry
// no terminator.
CK_ULONG TextLength(const char* text) noexcept { return static_cast<CK_ULONG>(std::strlen(text)); }

} // namespace

// Searches for one CKO_DATA object with the card application and the given label; when nothing
// matches, handle becomes CK_INVALID_HANDLE and the result is still S_OK. Search failures are
// reported as tokObjectNotFound.
HRESULT FindDataObject(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session, const char* label,
                       CK_OBJECT_HANDLE& handle)
{
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    // Class values are CK_ULONGs: a module compares the whole value.
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass},
        {CKA_APPLICATION, const_cast<char*>(kCardApplication), TextLength(kCardApplication)},
        {CKA_LABEL, const_cast<char*>(label), TextLength(label)},
    };
    if (lock->C_FindObjectsInit(session, search, 3) != CKR_OK)
        return ReportPukAdminError(tokObjectNotFound);

    CK_OBJECT_HANDLE found = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    CK_RV rv = lock->C_FindObjects(session, &found, 1, &count);
    // The search is finalized before rv is checked, so a failed C_FindObjects does not leave the
    // session's search open.
    lock->C_FindObjectsFinal(session);
    if (rv != CKR_OK)
        return ReportPukAdminError(tokObjectNotFound);
    // A module leaves the handle alone when nothing matched; 0 names no object.
    handle = found;
    return S_OK;
}

// A missing object gives S_OK with found false and buffer untouched; buffer and found are set
// together only after a complete read.
HRESULT ReadDataObject(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session, const char* label,
                       Quillet::CBuffer& buffer, bool& found)
{
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    HRESULT hr = FindDataObject(lock, session, label, handle);
    if (FAILED(hr))
        return hr;
    if (handle == CK_INVALID_HANDLE) {
        found = false;
        return S_OK;
    }

    // Two-call read: with pValue null the first call reports only the value's length, and the
    // second fills a buffer of that size.
    CK_ATTRIBUTE value = {CKA_VALUE, nullptr, 0};
    if (lock->C_GetAttributeValue(session, handle, &value, 1) != CKR_OK)
        return ReportPukAdminError(tokReadError);
    // A length beyond any card's value is a broken answer, not a value: it
    // is refused before anything of that size is made.
    if (value.ulValueLen > kMaxCardValueLength)
        return ReportPukAdminError(tokReadError);
    Quillet::CBuffer read;
    read.Reset(static_cast<uint32_t>(value.ulValueLen));
    value.pValue = read.GetMutableData();
    // A second length that differs from the first counts as a read error, so buffer never receives
    // a partial value.
    if (lock->C_GetAttributeValue(session, handle, &value, 1) != CKR_OK ||
        value.ulValueLen != read.GetLength())
        return ReportPukAdminError(tokReadError);

    buffer = std::move(read);
    found = true;
    return S_OK;
}

// Overwrites the value of the labelled object in place; a missing object reaches the module with
// handle 0 and ends as tokWriteError.
HRESULT WriteDataObject(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                        const char* label, const void* bytes, uint32_t length)
{
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    HRESULT hr = FindDataObject(lock, session, label, handle);
    if (FAILED(hr))
        return hr;
    // Also with handle 0: the module refuses a handle that names nothing.
    CK_ATTRIBUTE value = {CKA_VALUE, const_cast<void*>(bytes), length};
    const CK_RV rv = lock->C_SetAttributeValue(session, handle, &value, 1);
    // A read-only value on an existing object is handed to ReplaceDataObject instead of failing.
    if (rv == CKR_ATTRIBUTE_READ_ONLY && handle != CK_INVALID_HANDLE)
        return ReplaceDataObject(lock, session, handle, label, bytes, length);
    if (rv != CKR_OK)
        return ReportPukAdminError(tokWriteError);
    return S_OK;
}

// Creates a token-resident data object under the card application with the given label and value;
// the new handle is passed back only when created is non-null.
HRESULT CreateDataObject(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                         const char* label, bool isPrivate, const void* bytes, uint32_t length,
                         CK_OBJECT_HANDLE* created)
{
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL token = CK_TRUE;
    CK_BBOOL privateObject = isPrivate ? CK_TRUE : CK_FALSE;
    CK_ATTRIBUTE object[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass},
        {CKA_TOKEN, &token, sizeof token},
        {CKA_PRIVATE, &privateObject, sizeof privateObject},
        {CKA_APPLICATION, const_cast<char*>(kCardApplication), TextLength(kCardApplication)},
        {CKA_LABEL, const_cast<char*>(label), TextLength(label)},
        {CKA_VALUE, const_cast<void*>(bytes), length},
    };
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    // The count 6 must match the entries of object.
    if (lock->C_CreateObject(session, object, 6, &handle) != CKR_OK)
        return ReportPukAdminError(tokCannotCreateObject);
    if (created != nullptr)
        *created = handle;
    return S_OK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
