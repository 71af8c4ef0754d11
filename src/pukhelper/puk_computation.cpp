// See puk_computation.h.
#include "pukhelper/puk_computation.h"

#include "cardformat/card_format.h"
#include "quillet/base64.h"
#include "runtime/error_report.h"

#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Decodes the Base64 signature dp and key jn, checks the signature over the serial with that key,
// and only then derives the PUK from serial and signature, returning it as Base64 text.
HRESULT ComputePuk(const void* serial, uint32_t serialLength, const char* dp, const char* jn,
                   Quillet::CBuffer& out)
{
    Quillet::CBuffer signature;
    if (!Quillet::DecodeBase64(signature, dp)) {
        return ReportPukAdminHelperError(hlpInvalidDP);
    }
    Quillet::CBuffer key;
    if (!Quillet::DecodeBase64(key, jn)) {
        return ReportPukAdminHelperError(hlpInvalidJN);
    }

    // A bad key and a bad signature are reported with different errors, so the caller can tell
    // which input was wrong; out is assigned only after every check passes.
    switch (CheckCardSignature(serial, serialLength, key, signature)) {
    case ECardSignatureCheck::sigValid: break;
    case ECardSignatureCheck::sigInvalidKey: return ReportPukAdminHelperError(hlpInvalidJN);
    case ECardSignatureCheck::sigInvalidSignature:
        return ReportPukAdminHelperError(hlpInvalidCardSignature);
    }

    const Quillet::CBuffer puk = DeriveAutoPuk(serial, serialLength, signature);
    Quillet::CBuffer text;
    Quillet::EncodeBase64(text, puk.GetData(), puk.GetLength());
    out = std::move(text);
    return S_OK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
