// CRequestChecks: the work behind the four methods of IPkcs10Checker, shared
// by the Pkcs10Checker object (always the classic policy) and the
// Pkcs10Checker2 object (the policy its caller picks). It converts the
// arguments, runs the request checks under its policy, writes the results
// as the interface describes and keeps the refusal text of the last call.
#pragma once

#include "checker/algorithm_policy.h"
#include "checker/ca_list.h"
#include "velmora/types.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CRequestChecks {
public:
    explicit CRequestChecks(EAlgorithmPolicy policy) noexcept : policy_(policy) { }

    // The four methods, each inside the method frame (exceptions give
    // E_OUTOFMEMORY). Each empties the refusal text first and, when it
    // returns anything but S_OK with chkOK, leaves why in it.
    [[nodiscard]] HRESULT CheckEnroll(BSTR Pkcs10, BSTR UserId, BSTR CommonName, BSTR Organization,
                                      BSTR OrgUnit, BSTR Locality, BSTR Email, BSTR Country,
                                      BSTR LegalSubjectId, BSTR PersonalId, BSTR TransactionLimit,
                                      VARIANT_BOOL VerifySignature,
                                      EPkcs10CheckResult* Retv) noexcept;
    [[nodiscard]] HRESULT CheckRenew(BSTR Pkcs10, BSTR OldCert, DATE* Expiry,
                                     VARIANT_BOOL VerifySignature,
                                     EPkcs10CheckResult* Retv) noexcept;
    [[nodiscard]] HRESULT ExtractCommonName(BSTR Pkcs10, BSTR* Retv) noexcept;
    [[nodiscard]] HRESULT AddCaCert(BSTR CaCert) noexcept;

    EAlgorithmPolicy GetPolicy() const noexcept { return policy_; }
    // Applies to the calls that follow; the registered CA certificates stay.
    void SetPolicy(EAlgorithmPolicy policy) noexcept { policy_ = policy; }
    const std::string& GetLastRefusal() const noexcept { return lastRefusal_; }

private:
    EAlgorithmPolicy policy_;
    // The CA certificates registered with AddCaCert.
    CCaCertificateList caCertificates_;
    std::string lastRefusal_;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
