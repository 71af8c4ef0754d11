// Certificates through AddCaCert and CheckRenew on a fresh Pkcs10Checker
// object per input. The certificate is re-signed with the test CA's key (its
// certificate, fuzz/data/ca.der, is registered) and the request with the
// holder's key, so that the checks after both signatures run: subject
// values, custom attributes, the key comparison and the expiry date.
//
// Input: flags, line length, the certificate (DER with a two-byte length,
// or text with kCertificateText), then the request (DER).
//
// Properties: S_OK and a known code from every call; AddCaCert answers S_OK
// or E_INVALIDARG; without a CA no old certificate passes; Expiry is written
// only with chkOK and then holds a date; the same call repeats its answer.
#include "fuzz_support.h"

#include <cmath>

using namespace VelmoraFuzz;

namespace {

enum : uint8_t {
    kResignCertificate = 1, // sign the certificate again with the test CA's key
    kResignRequest = 2,     // sign the request again with the holder's key
    kVerify = 4,            // CheckRenew with VerifySignature true
    kArmour = 8,            // the request armoured
    kAddAsCa = 16,          // register the certificate itself as a CA too
    kCertificateText = 32,  // the certificate bytes are the text passed as is
};

const CSigner* ca = nullptr;
const CSigner* holder = nullptr;
std::string caText;

bool IsRequestCode(EPkcs10CheckResult code)
{
    return code == chkInvalidB64 || code == chkInvalidBER || code == chkNotPkcs10 ||
        code == chkBadSignature || code == chkInvalidSubject;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IsolateRegistry();
    ca = new CSigner("ca-key.der", "ca-public.der");
    holder = new CSigner("holder-key.der", "holder-public.der");
    caText = AsText(ReadData("ca.der"), 64, false, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CInput input(data, size);
    const uint8_t flags = input.Byte();
    const uint32_t lineLength = input.Byte() % 100;
    std::string certificate = input.Long();
    std::string request = input.Rest();

    if ((flags & kCertificateText) == 0) {
        if ((flags & kResignCertificate) != 0)
            certificate = ResignCertificate(certificate, *ca);
        certificate = AsText(certificate, lineLength, false, false);
    }
    bool ownKey = false;
    if ((flags & kResignRequest) != 0)
        request = ResignRequest(request, *holder, ownKey);
    const CBstr requestText = CBstr::Narrow(AsText(request, 64, (flags & kArmour) != 0, false));
    const CBstr certificateText = CBstr::Narrow(certificate);
    const VARIANT_BOOL verify = (flags & kVerify) != 0 ? VARIANT_TRUE : VARIANT_FALSE;

    IPkcs10Checker* checker = CreateObject<IPkcs10Checker>(CLSID_Pkcs10Checker, IID_IPkcs10Checker);
    auto renew = [&]() {
        const DATE untouched = -12345.5;
        DATE expiry = untouched;
        auto result = static_cast<EPkcs10CheckResult>(-1);
        Check(checker->CheckRenew(requestText.Get(), certificateText.Get(), &expiry, verify,
                                  &result) == S_OK,
              "CheckRenew returns S_OK");
        Check(result >= chkOK && result <= chkInvalidCert, "CheckRenew gives a known code");
        if (result == chkOK)
            Check(std::isfinite(expiry) && expiry != untouched, "chkOK writes the expiry");
        else
            Check(expiry == untouched, "Expiry untouched on failure");
        return result;
    };

    const EPkcs10CheckResult withoutCa = renew();
    Check(withoutCa == chkInvalidCert || IsRequestCode(withoutCa),
          "no certificate passes without a CA");

    const CBstr caBstr = CBstr::Narrow(caText);
    Check(checker->AddCaCert(caBstr.Get()) == S_OK, "the test CA is accepted");
    if ((flags & kAddAsCa) != 0) {
        const HRESULT hr = checker->AddCaCert(certificateText.Get());
        Check(hr == S_OK || hr == E_INVALIDARG, "AddCaCert answers S_OK or E_INVALIDARG");
    }
    const EPkcs10CheckResult result = renew();
    Trace("CheckRenew without CA: %d, with: %d (request with own key: %d)", withoutCa, result,
          ownKey);
    if (IsRequestCode(withoutCa))
        Check(result == withoutCa, "the request is judged before the certificate");
    Check(renew() == result, "CheckRenew is repeatable");

    checker->Release();
    DropErrorRecord();
    return 0;
}
