// CPkcs10Checker: the Pkcs10Checker object (IPkcs10Checker, IDispatch). Its
// members run the request checks under the classic algorithm policy
// (CRequestChecks); outcomes are EPkcs10CheckResult codes, and the object
// sets no error records.
#pragma once

#include "component/dispatch_object.h"
#include "component/request_checks.h"
#include "component/type_library.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CPkcs10Checker final : public TDispatchObject<IPkcs10Checker, Pkcs10CheckerDescription> {
public:
    explicit CPkcs10Checker(IUnknown* outer) noexcept;
    ~CPkcs10Checker() override;

    [[nodiscard]] static HRESULT Create(IUnknown* outer, REFIID iid, void** object) noexcept
    {
        return CreateObject<CPkcs10Checker>(outer, iid, object);
    }

    [[nodiscard]] HRESULT CheckEnroll(BSTR Pkcs10, BSTR UserId, BSTR CommonName, BSTR Organization,
                                      BSTR OrgUnit, BSTR Locality, BSTR Email, BSTR Country,
                                      BSTR LegalSubjectId, BSTR PersonalId, BSTR TransactionLimit,
                                      VARIANT_BOOL VerifySignature,
                                      EPkcs10CheckResult* Retv) override;
    [[nodiscard]] HRESULT CheckRenew(BSTR Pkcs10, BSTR OldCert, DATE* Expiry,
                                     VARIANT_BOOL VerifySignature,
                                     EPkcs10CheckResult* Retv) override;
    [[nodiscard]] HRESULT ExtractCommonName(BSTR Pkcs10, BSTR* Retv) override;
    [[nodiscard]] HRESULT AddCaCert(BSTR CaCert) override;

protected:
    IUnknown* InterfaceFor(REFIID iid) noexcept override;

private:
    // The checks, with the CA certificates registered with AddCaCert.
    CRequestChecks checks_{policyClassic};
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
