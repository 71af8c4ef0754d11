// A read-write session on one token for personalisation; see card_writer.h.
#include "card_writer.h"

#include "cardformat/card_format.h"
#include "quillet/asn1_element.h"
#include "token/pkcs11_library_list.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace Kestrav::Platform::Security::Crypto::Velmora::Personalise {

namespace {

// PKCS#11 token-info fields are fixed-length, blank-padded and not NUL-terminated, so the whole
// field is copied by its length. Only trailing spaces are removed. For example, "Card A" followed
// by 26 blanks becomes "Card A".
std::string Trimmed(const unsigned char* field, std::size_t length)
{
    std::string text(reinterpret_cast<const char*>(field), length);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The DER of the subject Name of a DER certificate.
Quillet::CBuffer CertificateSubject(const Quillet::CBuffer& der)
{
    Quillet::CASN1Element certificate;
    if (!certificate.Decode(der) || certificate.GetChildCount() < 1)
        throw std::runtime_error("the certificate is not DER");
    // Child 0 of a certificate is its tbsCertificate.
    Quillet::CASN1Element tbs = certificate.GetChild(0);
    // An explicit version ([0]) comes before the serial number.
    uint32_t first =
        tbs.GetChildCount() > 0 && tbs.GetChild(0).tag == Quillet::Asn1Tag::Context0 ? 1 : 0;
    // After the optional version come the serial number, signature algorithm, issuer, validity,
    // subject and subject key. The subject is therefore at first+4, and all six must be present.
    // For example, a v3 certificate has [0], so first is 1 and the subject is child 5.
    if (tbs.GetChildCount() < first + 6)
        throw std::runtime_error("the certificate has no subject");
    Quillet::CBuffer subject;
    tbs.GetChild(first + 4).Encode(subject);
    return subject;
}

} // namespace

CCardWriter::CCardWriter(const std::string& module, const std::string& tokenLabel)
{
    // Attach returns nullptr when the module cannot be loaded. Afterwards, library_ is non-null
    // for every method.
    library_ = CPkcs11LibraryList::Instance().Attach(module.c_str());
    if (library_ == nullptr)
        throw std::runtime_error("cannot load the PKCS#11 module " + module);
    // The library lock is held for the whole slot search and session opening.
    CPkcs11LibraryLock lock(*library_);
    CK_ULONG count = 0;
    // Slots are read in two calls: first the count, then the IDs. CK_TRUE lists only slots with a
    // token present. The second call can return fewer IDs, so the vector is cut down to the count
    // it returns.
    Check(lock->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slots(count);
    if (count > 0)
        Check(lock->C_GetSlotList(CK_TRUE, slots.data(), &count), "C_GetSlotList");
    slots.resize(count);
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        // Slots whose token info cannot be read are skipped rather than treated as errors.
        if (lock->C_GetTokenInfo(slot, &info) != CKR_OK)
            continue;
        // The first slot in list order whose trimmed label matches is used. Any later tokens with
        // the same label are never looked at.
        if (Trimmed(info.label, sizeof info.label) != tokenLabel)
            continue;
        serial_ = Trimmed(info.serialNumber, sizeof info.serialNumber);
        Check(lock->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                  &session_),
              "C_OpenSession");
        return;
    }
    // This is reached when no slot is present or no label matches.
    throw std::runtime_error("no token labelled " + tokenLabel);
}

CCardWriter::~CCardWriter()
{
    // Logout happens only after a login that succeeded. The return codes are ignored here, since a
    // throwing Check inside a destructor would end the program.
    if (session_ == CK_INVALID_HANDLE)
        return;
    CPkcs11LibraryLock lock(*library_);
    if (loggedIn_)
        lock->C_Logout(session_);
    lock->C_CloseSession(session_);
}

void CCardWriter::Check(CK_RV rv, const char* what) const
{
    if (rv == CKR_OK)
        return;
    // snprintf cuts longer messages to 95 characters. With CKR_PIN_INCORRECT (0xA0), the text
    // reads "C_Login (security officer) failed: 0xa0".
    char text[96];
    std::snprintf(text, sizeof text, "%s failed: 0x%lx", what, rv);
    throw std::runtime_error(text);
}

void CCardWriter::LoginSecurityOfficer(const void* pin, unsigned long length)
{
    CPkcs11LibraryLock lock(*library_);
    // The PIN is passed as raw bytes with an explicit length, so it needs no terminator. The
    // const_cast only fits the non-const PKCS#11 parameter type.
    Check(
        lock->C_Login(session_, CKU_SO, static_cast<CK_UTF8CHAR*>(const_cast<void*>(pin)), length),
        "C_Login (security officer)");
    // The flag is set only after C_Login succeeds, so the destructor logs out only a real login.
    loggedIn_ = true;
}

void CCardWriter::InitUserPin(const std::string& pin)
{
    CPkcs11LibraryLock lock(*library_);
    Check(lock->C_InitPIN(session_, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin.data())),
                          static_cast<CK_ULONG>(pin.size())),
          "C_InitPIN");
}

void CCardWriter::SetSecurityOfficerPin(const void* oldPin, unsigned long oldLength,
                                        const void* newPin, unsigned long newLength)
{
    CPkcs11LibraryLock lock(*library_);
    // In a security-officer session, C_SetPIN changes the security officer's PIN. oldPin must
    // match the current one, or Check throws.
    Check(lock->C_SetPIN(session_, static_cast<CK_UTF8CHAR*>(const_cast<void*>(oldPin)), oldLength,
                         static_cast<CK_UTF8CHAR*>(const_cast<void*>(newPin)), newLength),
          "C_SetPIN");
}

void CCardWriter::PutData(const std::string& label, const Quillet::CBuffer& value)
{
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    // CK_FALSE for CKA_PRIVATE makes the object readable without login. The application attribute
    // takes exactly 3 bytes of kCardApplication, and the label length excludes any terminator.
    CK_ATTRIBUTE object[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &no, sizeof no},
        {CKA_APPLICATION, const_cast<char*>(kCardApplication), 3},
        {CKA_LABEL, const_cast<char*>(label.data()), static_cast<CK_ULONG>(label.size())},
        {CKA_VALUE, const_cast<uint8_t*>(value.GetData()), value.GetLength()},
    };
    CPkcs11LibraryLock lock(*library_);
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    // The count 6 must equal the number of entries in object. The new handle is not kept.
    Check(lock->C_CreateObject(session_, object, 6, &handle), "C_CreateObject (data)");
}

void CCardWriter::PutCertificate(const std::string& label, const Quillet::CBuffer& der)
{
    // The subject is parsed before the lock is taken, so malformed DER throws before anything is
    // created.
    Quillet::CBuffer subject = CertificateSubject(der);
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_ATTRIBUTE object[] = {
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_CERTIFICATE_TYPE, &type, sizeof type},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &no, sizeof no},
        {CKA_LABEL, const_cast<char*>(label.data()), static_cast<CK_ULONG>(label.size())},
        {CKA_SUBJECT, const_cast<uint8_t*>(subject.GetData()), subject.GetLength()},
        {CKA_VALUE, const_cast<uint8_t*>(der.GetData()), der.GetLength()},
    };
    CPkcs11LibraryLock lock(*library_);
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    // The count 7 must equal the number of entries in object.
    Check(lock->C_CreateObject(session_, object, 7, &handle), "C_CreateObject (certificate)");
}

int CCardWriter::DeleteMatching(CK_ATTRIBUTE* search, CK_ULONG count)
{
    CPkcs11LibraryLock lock(*library_);
    // Matching handles are all collected first. The search is ended, and only then are the objects
    // destroyed.
    Check(lock->C_FindObjectsInit(session_, search, count), "C_FindObjectsInit");
    std::vector<CK_OBJECT_HANDLE> found;
    for (;;) {
        CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
        CK_ULONG n = 0;
        CK_RV rv = lock->C_FindObjects(session_, &handle, 1, &n);
        // On a failed C_FindObjects, the search is ended before Check throws, so the session is
        // not left with a search still open.
        if (rv != CKR_OK) {
            lock->C_FindObjectsFinal(session_);
            Check(rv, "C_FindObjects");
        }
        if (n == 0)
            break;
        found.push_back(handle);
    }
    lock->C_FindObjectsFinal(session_);
    // If one destroy fails, Check throws, the remaining objects stay, and no count is returned.
    for (CK_OBJECT_HANDLE handle : found)
        Check(lock->C_DestroyObject(session_, handle), "C_DestroyObject");
    return static_cast<int>(found.size());
}

int CCardWriter::DeleteData(const std::string& label)
{
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    // Data objects are matched by class, application and label. Data objects of other applications
    // with the same label are left in place.
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass},
        {CKA_APPLICATION, const_cast<char*>(kCardApplication), 3},
        {CKA_LABEL, const_cast<char*>(label.data()), static_cast<CK_ULONG>(label.size())},
    };
    return DeleteMatching(search, 3);
}

int CCardWriter::DeleteCertificates(const std::string& label)
{
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    // Certificates are matched by class and label only, so a certificate of any type with this
    // label is deleted.
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_LABEL, const_cast<char*>(label.data()), static_cast<CK_ULONG>(label.size())},
    };
    return DeleteMatching(search, 2);
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Personalise
