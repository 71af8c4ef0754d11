// The renewal check: see renewal.h.
#include "checker/renewal.h"

#include "checker/armour.h"
#include "checker/decode_request.h"
#include "checker/expiry.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

EPkcs10CheckResult CheckRenewRequest(const CCaCertificateList& caCertificates, std::string request,
                                     const char* oldCertificate, bool verify, double& expiry)
{
    StripArmour(request);
    SubjectValues requestValues;
    CBuffer requestKey;
    const EPkcs10CheckResult decoded =
        DecodeRequest(request.c_str(), requestValues, &requestKey, verify);
    if (decoded != chkOK)
        return decoded;

    SubjectValues certificateValues;
    CBuffer certificateKey;
    CASN1Time notAfter;
    if (!caCertificates.VerifyOldCertificate(oldCertificate, certificateValues, certificateKey,
                                             notAfter))
        return chkInvalidCert;

    const EPkcs10CheckResult compared = CompareSubjectValues(certificateValues, requestValues);
    if (compared != chkOK)
        return compared;
    // A renewal must carry the renewed certificate's own key.
    if (!(requestKey == certificateKey))
        return chkInvalidPublicKey;

    expiry = ExpiryToLocalDate(notAfter);
    return chkOK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
