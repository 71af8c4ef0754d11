// See puk_computation.h.
#include "pukhelper/puk_computation.h"

#include "runtime/error_report.h"
#include "runtime/global_rg.h"
#include "platform/secure_zero.h"
#include "quillet/base64.h"
#include "quillet/md5.h"
#include "quillet/rsa_signature.h"

#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// A 16-byte digest that wipes itself.
struct Digest {
    uint8_t bytes[Quillet::CMD5::kDigestSize] = {};
    ~Digest() { Platform::SecureZero(bytes, sizeof bytes); }
};

} // namespace

void DerivePukBytes(const void* serial, uint32_t serialLength, const Quillet::CBuffer& signature,
                    uint8_t (&puk)[8]) noexcept
{
    Quillet::CMD5 md5;
    Digest h2;
    md5.Init();
    md5.Update(serial, serialLength);
    md5.Update(signature.GetData(), signature.GetLength());
    md5.Final(h2.bytes);
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t b = h2.bytes[8 + i];
        // A zero byte would end the PUK early wherever it is handled as text.
        puk[i] = b == 0 ? 0xAA : b;
    }
}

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

    // The card signature covers MD5(MD5(serial)), the bare 16 bytes.
    Digest h1;
    {
        Quillet::CMD5 md5;
        md5.Init();
        md5.Update(serial, serialLength);
        md5.Final(h1.bytes);
        md5.Init();
        md5.Update(h1.bytes, sizeof h1.bytes);
        md5.Final(h1.bytes);
    }

    Quillet::CRSASignature rsa(&GlobalRandom());
    if (rsa.ImportPublicKey(key) != Quillet::pkOK) {
        return ReportPukAdminHelperError(hlpInvalidJN);
    }
    if (rsa.Verify(h1.bytes, sizeof h1.bytes, signature.GetData(), signature.GetLength()) !=
        Quillet::pkOK) {
        return ReportPukAdminHelperError(hlpInvalidCardSignature);
    }

    uint8_t puk[8];
    DerivePukBytes(serial, serialLength, signature, puk);
    Quillet::CBuffer text;
    try {
        Quillet::EncodeBase64(text, puk, sizeof puk);
    } catch (...) {
        Platform::SecureZero(puk, sizeof puk);
        throw;
    }
    Platform::SecureZero(puk, sizeof puk);
    out = std::move(text);
    return S_OK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
