// OpenSession: finding the card, opening the session and reading what the
// issuing system wrote to the card; see token_admin.h.
#include "cardformat/card_format.h"
#include "runtime/error_report.h"
#include "token/data_object.h"
#include "token/token_admin.h"
#include "token/token_discovery.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// The serial number field: 16 characters padded with blanks. Only trailing
// blanks are removed; the bytes are taken as they are.
Quillet::CBuffer SerialText(const CK_TOKEN_INFO& info)
{
    uint32_t length = sizeof info.serialNumber;
    while (length > 0 && info.serialNumber[length - 1] == ' ')
        --length;
    Quillet::CBuffer text = Quillet::CBuffer::NewString(length);
    if (length > 0)
        std::memcpy(text.GetMutableData(), info.serialNumber, length);
    return text;
}

} // namespace

HRESULT CTokenAdmin::OpenSession()
{
    CloseSession();
    // Nothing of the previous card may serve the next one: a failure below
    // would otherwise leave its certificate on show and its PUK in use.
    ForgetCard();
    // Nothing to open a session with before a library was set.
    if (library_ == nullptr || !Loaded(libraryGeneration_))
        return ReportPukAdminError(tokLibraryNotInstalled);

    CPkcs11LibraryLock lock(*library_);
    CK_SLOT_ID slot = 0;
    HRESULT hr = FindSingleToken(lock, slot);
    if (FAILED(hr))
        return hr;

    CK_TOKEN_INFO info{};
    if (lock->C_GetTokenInfo(slot, &info) != CKR_OK)
        return ReportPukAdminError(tokCannotReadTokenInfo);
    serial_ = SerialText(info);

    // A card whose signature or key cannot be found is given a second chance
    // on a fresh session before it is refused.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
        if (lock->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                &handle) != CKR_OK)
            return ReportPukAdminError(tokCannotOpenSession);
        session_ = handle;
        sessionLibrary_ = library_;
        sessionGeneration_ = libraryGeneration_;

        bool signatureFound = false;
        hr = ReadDataObject(lock, session_, kCardSignatureLabel, signature_, signatureFound);
        if (FAILED(hr)) {
            CloseSession();
            return hr;
        }
        if (signatureFound) {
            Quillet::CBuffer keyBytes;
            bool keyFound = false;
            hr = ReadDataObject(lock, session_, kCardKeyLabel, keyBytes, keyFound);
            if (FAILED(hr))
                return hr; // the session stays open
            if (keyFound) {
                Quillet::CBuffer pinRecord;
                bool recordFound = false;
                hr = ReadDataObject(lock, session_, kPinRecordLabel, pinRecord, recordFound);
                if (FAILED(hr))
                    return hr; // the session stays open
                // A card without a well-formed PIN record cannot be verified:
                // an open session on it would pass an unproven card as genuine.
                if (!recordFound || pinRecord.GetLength() != kPinRecordSize) {
                    CloseSession();
                    return ReportPukAdminError(tokInvalidCard);
                }
                return VerifyCard(lock, keyBytes, pinRecord);
            }
        }
        CloseSession();
    }
    return ReportPukAdminError(tokInvalidCard);
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
