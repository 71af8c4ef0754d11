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

} // namespace Kestrav::Platform::Security::Crypto::Velmora
