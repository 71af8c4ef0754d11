// The Pkcs10Checker2 object: see pkcs10_checker2.h.
#include "component/pkcs10_checker2.h"

#include "component/boundary_text.h"
#include "component/method_frame.h"
#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

CPkcs10Checker2::CPkcs10Checker2(IUnknown* outer) noexcept : TDispatchObject(outer) { }

CPkcs10Checker2::~CPkcs10Checker2() = default;

IUnknown* CPkcs10Checker2::InterfaceFor(REFIID iid) noexcept
{
    // A caller asking for the older IPkcs10Checker, or for IDispatch, receives the same
    // IPkcs10Checker2 pointer as one asking for IPkcs10Checker2.
    if (iid == IID_IPkcs10Checker2 || iid == IID_IPkcs10Checker || iid == IID_IDispatch)
        return static_cast<IPkcs10Checker2*>(this);
    return nullptr;
}

HRESULT CPkcs10Checker2::CheckEnroll(BSTR Pkcs10, BSTR UserId, BSTR CommonName, BSTR Organization,
                                     BSTR OrgUnit, BSTR Locality, BSTR Email, BSTR Country,
                                     BSTR LegalSubjectId, BSTR PersonalId, BSTR TransactionLimit,
                                     VARIANT_BOOL VerifySignature, EPkcs10CheckResult* Retv)
{
    // The same checks as Pkcs10Checker, under whatever policy put_AlgorithmPolicy last set
    // (policyModern until then); the refusal text is left in checks_ for get_LastRefusal.
    return checks_.CheckEnroll(Pkcs10, UserId, CommonName, Organization, OrgUnit, Locality, Email,
                               Country, LegalSubjectId, PersonalId, TransactionLimit,
                               VerifySignature, Retv);
}

HRESULT CPkcs10Checker2::CheckRenew(BSTR Pkcs10, BSTR OldCert, DATE* Expiry,
                                    VARIANT_BOOL VerifySignature, EPkcs10CheckResult* Retv)
{
    return checks_.CheckRenew(Pkcs10, OldCert, Expiry, VerifySignature, Retv);
}

HRESULT CPkcs10Checker2::ExtractCommonName(BSTR Pkcs10, BSTR* Retv)
{
    return checks_.ExtractCommonName(Pkcs10, Retv);
}

HRESULT CPkcs10Checker2::AddCaCert(BSTR CaCert) { return checks_.AddCaCert(CaCert); }

HRESULT CPkcs10Checker2::get_AlgorithmPolicy(LONG* pVal)
{
    // A null output pointer is refused before the policy is read.
    if (pVal == nullptr)
        return E_POINTER;
    *pVal = checks_.GetPolicy();
    return S_OK;
}

HRESULT CPkcs10Checker2::put_AlgorithmPolicy(LONG newVal)
{
    // Values outside EAlgorithmPolicy fail with E_INVALIDARG and leave the current policy in
    // place, so the cast below only ever sees a valid enumerator.
    if (!IsAlgorithmPolicy(newVal))
        return E_INVALIDARG;
    // The new policy applies to checks made after this call; certificates already added stay.
    checks_.SetPolicy(static_cast<EAlgorithmPolicy>(newVal));
    return S_OK;
}

HRESULT CPkcs10Checker2::get_LastRefusal(BSTR* pVal)
{
    // The getter runs inside MethodFrame, unlike this class's check members, because it builds a
    // new automation string that the caller then owns.
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        *pVal = NewAutomationString(checks_.GetLastRefusal().c_str());
        return S_OK;
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
