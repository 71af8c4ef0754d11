// CPkcs10Checker2: the Pkcs10Checker2 object (IPkcs10Checker2, IDispatch).
// The checks of Pkcs10Checker (CRequestChecks) under the algorithm policy
// its caller picks, modern at first, with the refusal text of the last call
// for the caller to read; outcomes are EPkcs10CheckResult codes, and the
// object sets no error records.
#pragma once

#include "component/dispatch_object.h"
#include "component/request_checks.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CPkcs10Checker2 final : public TDispatchObject<IPkcs10Checker2, Pkcs10Checker2Description> {
public:
    explicit CPkcs10Checker2(IUnknown* outer) noexcept;
    ~CPkcs10Checker2() override;

    [[nodiscard]] static HRESULT Create(IUnknown* outer, REFIID iid, void** object) noexcept
    {
        return CreateObject<CPkcs10Checker2>(outer, iid, object);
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
    [[nodiscard]] HRESULT get_AlgorithmPolicy(LONG* pVal) override;
    [[nodiscard]] HRESULT put_AlgorithmPolicy(LONG newVal) override;
    [[nodiscard]] HRESULT get_LastRefusal(BSTR* pVal) override;

protected:
    IUnknown* InterfaceFor(REFIID iid) noexcept override;

private:
    // The checks, with the CA certificates registered with AddCaCert.
    CRequestChecks checks_{policyModern};
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
