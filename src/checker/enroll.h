// The enrolment check: a request against the ten values the caller expects.
#pragma once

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

// The common name of a request that passes every structural check of
// DecodeRequest (the signature is not checked). false, commonName unchanged,
// for any other request.
[[nodiscard]] bool ExtractRequestCommonName(std::string request, Quillet::CBuffer& commonName);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
