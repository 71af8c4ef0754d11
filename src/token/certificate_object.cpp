// The card holder's certificate on the card; see certificate_object.h.
#include "token/certificate_object.h"

#include "cardformat/card_format.h"
#include "token/data_object.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora {

bool ReadCertificate(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                     Quillet::CBuffer& buffer)
{
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_CERTIFICATE_TYPE, &type, sizeof type},
        {CKA_LABEL, const_cast<char*>(kCertificateLabel), sizeof kCertificateLabel - 1},
    };
    if (lock->C_FindObjectsInit(session, search, 3) != CKR_OK)
        return false;
    // Two handles are asked for: a module never returns more than asked,
    // and with one asked for, two certificates labelled "cr" would look
    // like one. An ambiguous certificate is no certificate.
    CK_OBJECT_HANDLE handles[2] = {CK_INVALID_HANDLE, CK_INVALID_HANDLE};
    CK_ULONG count = 0;
    CK_RV rv = lock->C_FindObjects(session, handles, 2, &count);
    lock->C_FindObjectsFinal(session);
    if (rv != CKR_OK || count != 1)
        return false;
    const CK_OBJECT_HANDLE handle = handles[0];

    CK_ATTRIBUTE value = {CKA_VALUE, nullptr, 0};
    // A length beyond any card's value is no certificate (data_object.h).
    if (lock->C_GetAttributeValue(session, handle, &value, 1) != CKR_OK ||
        value.ulValueLen > kMaxCardValueLength)
        return false;
    Quillet::CBuffer read;
    read.Reset(static_cast<uint32_t>(value.ulValueLen));
    value.pValue = read.GetMutableData();
    if (lock->C_GetAttributeValue(session, handle, &value, 1) != CKR_OK)
        return false;
    // The module may report a shorter value than it announced; keep what it wrote.
    if (value.ulValueLen < read.GetLength())
        read = Quillet::CBuffer(read.GetData(), static_cast<uint32_t>(value.ulValueLen));
    buffer = std::move(read);
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
