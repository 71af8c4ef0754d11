// The Pkcs10Checker object: see pkcs10_checker.h.
#include "component/pkcs10_checker.h"

#include "component/boundary_text.h"
#include "component/method_frame.h"
#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

CPkcs10Checker::CPkcs10Checker(IUnknown* outer) noexcept : TDispatchObject(outer) {}

CPkcs10Checker::~CPkcs10Checker() = default;

IUnknown* CPkcs10Checker::InterfaceFor(REFIID iid) noexcept
{
    if (iid == IID_IPkcs10Checker || iid == IID_IDispatch)
        return static_cast<IPkcs10Checker*>(this);
    return nullptr;
}

HRESULT CPkcs10Checker::CheckEnroll(BSTR Pkcs10, BSTR UserId, BSTR CommonName, BSTR Organization, BSTR OrgUnit,
                                    BSTR Locality, BSTR Email, BSTR Country, BSTR LegalSubjectId,
                                    BSTR PersonalId, BSTR TransactionLimit, VARIANT_BOOL VerifySignature,
                                    EPkcs10CheckResult* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
        const CBuffer request = NarrowText(Pkcs10);
        const CBuffer expected[] = {NarrowText(UserId),         NarrowText(CommonName), NarrowText(Organization),
                                    NarrowText(OrgUnit),        NarrowText(Locality),   NarrowText(Email),
                                    NarrowText(Country),        NarrowText(LegalSubjectId),
                                    NarrowText(PersonalId),     NarrowText(TransactionLimit)};
        [[maybe_unused]] const bool verify = VerifySignature != VARIANT_FALSE;
        return E_NOTIMPL; // request checking
    });
}

HRESULT CPkcs10Checker::CheckRenew(BSTR Pkcs10, BSTR OldCert, DATE* Expiry, VARIANT_BOOL VerifySignature,
                                   EPkcs10CheckResult* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Expiry == nullptr || Retv == nullptr)
            return E_POINTER;
        const CBuffer request = NarrowText(Pkcs10);
        const CBuffer oldCertificate = NarrowText(OldCert);
        [[maybe_unused]] const bool verify = VerifySignature != VARIANT_FALSE;
        return E_NOTIMPL; // renewal checks
    });
}

HRESULT CPkcs10Checker::ExtractCommonName(BSTR Pkcs10, BSTR* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
        const CBuffer request = NarrowText(Pkcs10);
        return E_NOTIMPL; // request intake
    });
}

HRESULT CPkcs10Checker::AddCaCert(BSTR CaCert)
{
    return MethodFrame([&]() -> HRESULT {
        const CBuffer certificate = NarrowText(CaCert);
        return E_NOTIMPL; // CA certificate list
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
