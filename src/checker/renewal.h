// The renewal check: a new request against the certificate it renews.
#pragma once

#include "checker/ca_list.h"
#include "checker/check_result.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Strips the armour from the request text (not from the certificate text)
// and decides, first failure wins:
//   - DecodeRequest of the request                        -> codes 1 to 5
//   - VerifyOldCertificate of the certificate             -> chkInvalidCert
//   - the request's ten values equal the certificate's,
//     compared in slot order                              -> codes 6 to 15
//   - the two subject public keys are the same bytes      -> chkInvalidPublicKey
// On chkOK, and only then, expiry receives the certificate's notAfter as a
// local-time automation date (ExpiryToLocalDate); otherwise it keeps its value.
[[nodiscard]] EPkcs10CheckResult CheckRenewRequest(const CCaCertificateList& caCertificates,
                                                   std::string request, const char* oldCertificate,
                                                   bool verify, double& expiry);

// The same under an algorithm policy, for the request's signature and for
// the renewed certificate's signature by the registered keys (classic gives
// exactly the results above). refusal is emptied, then on any result but
// chkOK holds why, in words an operator can act on.
[[nodiscard]] EPkcs10CheckResult CheckRenewRequest(const CCaCertificateList& caCertificates,
                                                   std::string request, const char* oldCertificate,
                                                   bool verify, double& expiry,
                                                   EAlgorithmPolicy policy, std::string& refusal);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
