// The work of the checker objects: see request_checks.h.
#include "component/request_checks.h"

#include "checker/enroll.h"
#include "checker/renewal.h"
#include "checker/subject_values.h"
#include "component/boundary_text.h"
#include "component/method_frame.h"

#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

namespace {
// Refusal text for a null output pointer. The call then returns E_POINTER before any argument is
// converted.
constexpr char kNullResult[] = "no place was given for the result";
} // namespace

HRESULT CRequestChecks::CheckEnroll(BSTR Pkcs10, BSTR UserId, BSTR CommonName, BSTR Organization,
                                    BSTR OrgUnit, BSTR Locality, BSTR Email, BSTR Country,
                                    BSTR LegalSubjectId, BSTR PersonalId, BSTR TransactionLimit,
                                    VARIANT_BOOL VerifySignature, EPkcs10CheckResult* Retv) noexcept
{
    // The text is cleared before the frame runs, so an earlier call's text never carries over into
    // this one.
    lastRefusal_.clear();
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr) {
            lastRefusal_ = kNullResult;
            return E_POINTER;
        }
        // Each BSTR is narrowed before the check. Each expected subject value goes to the slot
        // named after it, whatever its place in the argument list: Organization is the fourth
        // argument but is filled after OrgUnit.
        const CBuffer request = NarrowText(Pkcs10);
        SubjectValues expected;
        expected.slots[slotCommonName] = NarrowText(CommonName);
        expected.slots[slotOrgUnit] = NarrowText(OrgUnit);
        expected.slots[slotOrganization] = NarrowText(Organization);
        expected.slots[slotLocality] = NarrowText(Locality);
        expected.slots[slotEmail] = NarrowText(Email);
        expected.slots[slotCountry] = NarrowText(Country);
        expected.slots[slotUserId] = NarrowText(UserId);
        expected.slots[slotLegalSubjectId] = NarrowText(LegalSubjectId);
        expected.slots[slotPersonalId] = NarrowText(PersonalId);
        expected.slots[slotTransactionLimit] = NarrowText(TransactionLimit);
        // Any non-zero value counts as true, not only VARIANT_TRUE, so a caller passing 1 also
        // gets signature verification.
        const bool verify = VerifySignature != VARIANT_FALSE;
        // The check fills a local refusal that is swapped in only after it returns, so
        // lastRefusal_ never holds half-built text.
        std::string refusal;
        *Retv = CheckEnrollRequest(request.GetString(), expected, verify, policy_, refusal);
        lastRefusal_.swap(refusal);
        return S_OK;
    });
}

HRESULT CRequestChecks::CheckRenew(BSTR Pkcs10, BSTR OldCert, DATE* Expiry,
                                   VARIANT_BOOL VerifySignature, EPkcs10CheckResult* Retv) noexcept
{
    lastRefusal_.clear();
    return MethodFrame([&]() -> HRESULT {
        // Both outputs are checked before any work, so a null in either one leaves both untouched.
        if (Expiry == nullptr || Retv == nullptr) {
            lastRefusal_ = kNullResult;
            return E_POINTER;
        }
        const CBuffer request = NarrowText(Pkcs10);
        const CBuffer oldCertificate = NarrowText(OldCert);
        const bool verify = VerifySignature != VARIANT_FALSE;
        // The incoming value of Expiry is never read.
        DATE expiry = 0.0;
        std::string refusal;
        // The old certificate and request are judged against the CA certificates added so far with
        // AddCaCert, under the policy in force for this call.
        const EPkcs10CheckResult code =
            CheckRenewRequest(caCertificates_, request.GetString(), oldCertificate.GetString(),
                              verify, expiry, policy_, refusal);
        // Nothing is written before the check has run to its end.
        if (code == chkOK)
            *Expiry = expiry;
        *Retv = code;
        lastRefusal_.swap(refusal);
        return S_OK;
    });
}

HRESULT CRequestChecks::ExtractCommonName(BSTR Pkcs10, BSTR* Retv) noexcept
{
    lastRefusal_.clear();
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr) {
            lastRefusal_ = kNullResult;
            return E_POINTER;
        }
        const CBuffer request = NarrowText(Pkcs10);
        CBuffer commonName;
        std::string refusal;
        // On failure nothing is written to Retv. The failure is reported as E_FAIL with the
        // refusal text, not as a check result.
        if (!ExtractRequestCommonName(request.GetString(), commonName, refusal)) {
            lastRefusal_.swap(refusal);
            return E_FAIL;
        }
        *Retv = NewAutomationString(commonName);
        return S_OK;
    });
}

HRESULT CRequestChecks::AddCaCert(BSTR CaCert) noexcept
{
    lastRefusal_.clear();
    return MethodFrame([&]() -> HRESULT {
        const CBuffer certificate = NarrowText(CaCert);
        std::string refusal;
        // The certificate is judged under the policy in force at this call, so a later policy
        // change does not re-judge it. A rejected certificate gives E_INVALIDARG and leaves its
        // refusal text.
        if (!caCertificates_.Add(certificate.GetString(), policy_, refusal)) {
            lastRefusal_.swap(refusal);
            return E_INVALIDARG;
        }
        return S_OK;
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
