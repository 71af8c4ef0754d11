// A read-write session on one token, found by its label, for the issuing
// side's card personalisation: security-officer login, and creating,
// finding and deleting the card's objects.
#pragma once

#include "quillet/buffer.h"
#include "token/pkcs11_library.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora::Personalise {

class CCardWriter {
public:
    // Opens a read-write session on the token labelled tokenLabel of the
    // module (attached through the process registry). Throws std::runtime_error
    // with a readable message when the module, the token or the session
    // cannot be had.
    CCardWriter(const std::string& module, const std::string& tokenLabel);
    // Logs out (if logged in) and closes the session.
    ~CCardWriter();
    CCardWriter(const CCardWriter&) = delete;
    CCardWriter& operator=(const CCardWriter&) = delete;

    // The token's serial number, trailing blanks removed.
    const std::string& Serial() const noexcept { return serial_; }

    // Security-officer login; throws on refusal.
    void LoginSecurityOfficer(const void* pin, unsigned long length);
    // Sets the user PIN (as security officer); throws on refusal.
    void InitUserPin(const std::string& pin);
    // Changes the security officer's PIN (the PUK); throws on refusal.
    void SetSecurityOfficerPin(const void* oldPin, unsigned long oldLength, const void* newPin,
                               unsigned long newLength);

    // Creates a public token data object of application "RAZ".
    void PutData(const std::string& label, const Quillet::CBuffer& value);
    // Creates a public X.509 certificate object (subject taken from the DER).
    void PutCertificate(const std::string& label, const Quillet::CBuffer& der);
    // Deletes every "RAZ" data object with the label; returns how many.
    int DeleteData(const std::string& label);
    // Deletes every certificate object with the label; returns how many.
    int DeleteCertificates(const std::string& label);

private:
    int DeleteMatching(CK_ATTRIBUTE* search, CK_ULONG count);
    void Check(CK_RV rv, const char* what) const;

    CPkcs11Library* library_ = nullptr;
    CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
    bool loggedIn_ = false;
    std::string serial_;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Personalise
