// The enrolment check: a request against the ten values the caller expects.
#pragma once

#include "checker/algorithm_policy.h"
#include "checker/check_result.h"
#include "checker/subject_values.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Strips the armour from the request text, decodes it (DecodeRequest, which
// gives codes 1 to 5) and compares the expected values with the request's in
// slot order (CompareSubjectValues, codes 6 to 15). An empty expected value
// requires the value to be absent or empty: there is no wildcard.
[[nodiscard]] EPkcs10CheckResult CheckEnrollRequest(std::string request,
                                                    const SubjectValues& expected, bool verify);

// The same under an algorithm policy (DecodeRequest). refusal is emptied,
// then on any result but chkOK holds why, in words an operator can act on.
[[nodiscard]] EPkcs10CheckResult CheckEnrollRequest(std::string request,
                                                    const SubjectValues& expected, bool verify,
                                                    EAlgorithmPolicy policy, std::string& refusal);

// The common name of a request that passes every structural check of
// DecodeRequest (the signature is not checked). false, commonName unchanged,
// for any other request.
[[nodiscard]] bool ExtractRequestCommonName(std::string request, Quillet::CBuffer& commonName);
// The same with the reason: refusal is emptied, then on false holds why.
// The signature is never checked, so no algorithm policy applies.
[[nodiscard]] bool ExtractRequestCommonName(std::string request, Quillet::CBuffer& commonName,
                                            std::string& refusal);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
