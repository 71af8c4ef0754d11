// The renewal check: see renewal.h.
#include "checker/renewal.h"

#include "checker/armour.h"
#include "checker/decode_request.h"
#include "checker/expiry.h"
#include "checker/refusal.h"

#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

EPkcs10CheckResult CheckRenewRequest(const CCaCertificateList& caCertificates, std::string request,
                                     const char* oldCertificate, bool verify, double& expiry)
{
    std::string refusal;
    // This overload throws the refusal text away and fixes the policy at classic.
    return CheckRenewRequest(caCertificates, std::move(request), oldCertificate, verify, expiry,
                             policyClassic, refusal);
}

EPkcs10CheckResult CheckRenewRequest(const CCaCertificateList& caCertificates, std::string request,
                                     const char* oldCertificate, bool verify, double& expiry,
                                     EAlgorithmPolicy policy, std::string& refusal)
{
    // Emptied first because DecodeRequest and VerifyOldCertificate only append to it.
    refusal.clear();
    // Only the local copy of the request is changed; the caller's text is untouched.
    StripArmour(request);
    SubjectValues requestValues;
    CBuffer requestKey;
    const EPkcs10CheckResult decoded =
        DecodeRequest(request.c_str(), requestValues, &requestKey, verify, policy, &refusal);
    if (decoded != chkOK)
        return decoded;

    SubjectValues certificateValues;
    CBuffer certificateKey;
    CASN1Time notAfter;
    // Any failure of the old certificate maps to chkInvalidCert; the reason is whatever
    // VerifyOldCertificate appended.
    if (!caCertificates.VerifyOldCertificate(oldCertificate, certificateValues, certificateKey,
                                             notAfter, policy, &refusal))
        return chkInvalidCert;

    const EPkcs10CheckResult compared = CompareSubjectValues(certificateValues, requestValues);
    if (compared != chkOK) {
        // Replaces any earlier text; the certificate's values are the expected side and
        // renewal=true picks the "old certificate holds" wording.
        refusal = MismatchReason(compared, certificateValues, requestValues, true);
        return compared;
    }
    // A renewal must carry the renewed certificate's own key.
    if (!(requestKey == certificateKey)) {
        refusal = "the request's public key differs from the old certificate's: a renewal request "
                  "must carry the certificate's own key";
        return chkInvalidPublicKey;
    }

    // The only place expiry is written, so every refusal leaves the caller's value as it was.
    expiry = ExpiryToLocalDate(notAfter);
    return chkOK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
