// The Pkcs10Checker object: see pkcs10_checker.h.
#include "component/pkcs10_checker.h"

#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

CPkcs10Checker::CPkcs10Checker(IUnknown* outer) noexcept : TDispatchObject(outer) { }

CPkcs10Checker::~CPkcs10Checker() = default;

IUnknown* CPkcs10Checker::InterfaceFor(REFIID iid) noexcept
{
    // IID_IDispatch gets the same IPkcs10Checker pointer as the interface itself.
    // ISupportErrorInfo is not answered, matching an object that sets no error records.
    if (iid == IID_IPkcs10Checker || iid == IID_IDispatch)
        return static_cast<IPkcs10Checker*>(this);
    return nullptr;
}

HRESULT CPkcs10Checker::CheckEnroll(BSTR Pkcs10, BSTR UserId, BSTR CommonName, BSTR Organization,
                                    BSTR OrgUnit, BSTR Locality, BSTR Email, BSTR Country,
                                    BSTR LegalSubjectId, BSTR PersonalId, BSTR TransactionLimit,
                                    VARIANT_BOOL VerifySignature, EPkcs10CheckResult* Retv)
{
    // Every check runs in checks_, whose policy is fixed at policyClassic for this class: nothing
    // here changes it.
    return checks_.CheckEnroll(Pkcs10, UserId, CommonName, Organization, OrgUnit, Locality, Email,
                               Country, LegalSubjectId, PersonalId, TransactionLimit,
                               VerifySignature, Retv);
}

HRESULT CPkcs10Checker::CheckRenew(BSTR Pkcs10, BSTR OldCert, DATE* Expiry,
                                   VARIANT_BOOL VerifySignature, EPkcs10CheckResult* Retv)
{
    // Forwarded unchanged: the old certificate, the expiry output and the signature flag are all
    // handled by checks_.
    return checks_.CheckRenew(Pkcs10, OldCert, Expiry, VerifySignature, Retv);
}

HRESULT CPkcs10Checker::ExtractCommonName(BSTR Pkcs10, BSTR* Retv)
{
    return checks_.ExtractCommonName(Pkcs10, Retv);
}

// The certificate joins the ones held in checks_ for this object's lifetime, alongside those added
// by earlier calls.
HRESULT CPkcs10Checker::AddCaCert(BSTR CaCert) { return checks_.AddCaCert(CaCert); }

} // namespace Kestrav::Platform::Security::Crypto::Velmora
