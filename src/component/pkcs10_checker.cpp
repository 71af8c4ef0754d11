// The Pkcs10Checker object: see pkcs10_checker.h.
#include "component/pkcs10_checker.h"

#include "checker/enroll.h"
#include "checker/renewal.h"
#include "checker/subject_values.h"
#include "component/boundary_text.h"
#include "component/method_frame.h"
#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

CPkcs10Checker::CPkcs10Checker(IUnknown* outer) noexcept : TDispatchObject(outer) { }

CPkcs10Checker::~CPkcs10Checker() = default;

IUnknown* CPkcs10Checker::InterfaceFor(REFIID iid) noexcept
{
    if (iid == IID_IPkcs10Checker || iid == IID_IDispatch)
        return static_cast<IPkcs10Checker*>(this);
    return nullptr;
}

HRESULT CPkcs10Checker::CheckEnroll(BSTR Pkcs10, BSTR UserId, BSTR CommonName, BSTR Organization,
                                    BSTR OrgUnit, BSTR Locality, BSTR Email, BSTR Country,
                                    BSTR LegalSubjectId, BSTR PersonalId, BSTR TransactionLimit,
                                    VARIANT_BOOL VerifySignature, EPkcs10CheckResult* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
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
        const bool verify = VerifySignature != VARIANT_FALSE;
        *Retv = CheckEnrollRequest(request.GetString(), expected, verify);
        return S_OK;
    });
}

HRESULT CPkcs10Checker::CheckRenew(BSTR Pkcs10, BSTR OldCert, DATE* Expiry,
                                   VARIANT_BOOL VerifySignature, EPkcs10CheckResult* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Expiry == nullptr || Retv == nullptr)
            return E_POINTER;
        const CBuffer request = NarrowText(Pkcs10);
        const CBuffer oldCertificate = NarrowText(OldCert);
        const bool verify = VerifySignature != VARIANT_FALSE;
        // The incoming value of Expiry is never read.
        DATE expiry = 0.0;
        const EPkcs10CheckResult code = CheckRenewRequest(
            caCertificates_, request.GetString(), oldCertificate.GetString(), verify, expiry);
        // Nothing is written before the check has run to its end.
        if (code == chkOK)
            *Expiry = expiry;
        *Retv = code;
        return S_OK;
    });
}

HRESULT CPkcs10Checker::ExtractCommonName(BSTR Pkcs10, BSTR* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
        const CBuffer request = NarrowText(Pkcs10);
        CBuffer commonName;
        if (!ExtractRequestCommonName(request.GetString(), commonName))
            return E_FAIL;
        *Retv = NewAutomationString(commonName);
        return S_OK;
    });
}

HRESULT CPkcs10Checker::AddCaCert(BSTR CaCert)
{
    return MethodFrame([&]() -> HRESULT {
        const CBuffer certificate = NarrowText(CaCert);
        if (!caCertificates_.Add(certificate.GetString()))
            return E_INVALIDARG;
        return S_OK;
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
