// See puk_encoding.h.
#include "pukhelper/puk_encoding.h"

#include "quillet/asn1_element.h"
#include "quillet/base64.h"
#include "quillet/certificate.h"
#include "quillet/rsa_oaep.h"
#include "runtime/error_report.h"
#include "runtime/global_rg.h"

#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora {

HRESULT EncodePuk(const void* puk, uint32_t pukLength, const char* cert, Quillet::CBuffer& out)
{
    Quillet::CBuffer bytes;
    if (!Quillet::DecodeBase64(bytes, cert)) {
        return ReportPukAdminHelperError(hlpInvalidCertificate);
    }
    Quillet::CASN1Element element;
    if (!element.Decode(bytes)) {
        return ReportPukAdminHelperError(hlpInvalidCertificate);
    }
    Quillet::CCertificate certificate;
    if (!certificate.Decode(element)) {
        return ReportPukAdminHelperError(hlpInvalidCertificate);
    }

    // The empty SEQUENCE selects SHA-1, MGF1-SHA1 and the empty label.
    static constexpr uint8_t kParameters[] = {0x30, 0x00};
    Quillet::CRSAEncryptionOAEP rsa(&GlobalRandom());
    if (rsa.SetParameters(Quillet::CBuffer(kParameters, sizeof kParameters)) != Quillet::pkOK) {
        return ReportPukAdminHelperError(hlpInvalidCertificate);
    }
    // Only the key is used: no validity, issuer, signature or key usage.
    if (rsa.ImportPublicKey(certificate.subjectPublicKey.bytes) != Quillet::pkOK) {
        return ReportPukAdminHelperError(hlpInvalidCertificate);
    }
    Quillet::CBuffer cipher;
    const Quillet::EPKResult encrypted = rsa.Encrypt(puk, pukLength, cipher);
    if (encrypted == Quillet::pkNoRandom) {
        // The length is checked before the seed is drawn: a PUK too long
        // for the key is still "Invalid PUK".
        return ReportPukAdminHelperError(HelperRandomSourceUnavailable.text,
                                         HelperRandomSourceUnavailable.code);
    }
    if (encrypted != Quillet::pkOK) {
        return ReportPukAdminHelperError(hlpInvalidPuk);
    }
    Quillet::CBuffer text;
    Quillet::EncodeBase64(text, cipher);
    out = std::move(text);
    return S_OK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
