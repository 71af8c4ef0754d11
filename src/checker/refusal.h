// The refusal text of the checks: why a check did not return chkOK, in the
// words the command prints for each rule.
#pragma once

#include "checker/check_result.h"
#include "checker/subject_values.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Appends a reason to a refusal text, "; " after any reason already there.
// Nothing when refusal is null or reason empty.
void AppendReason(std::string* refusal, const std::string& reason);

// The value in double quotes, with \" \\ \r \n and \xNN for other control
// characters.
std::string QuoteValue(const std::string& value);

// "common name differs: expected "A", found "B"" for a code from 6 to 15
// (renewal: "... differs: the old certificate holds "A", the request "B""),
// followed by a note for each custom value of found that runs on into the
// next key (a text whose line breaks were lost).
std::string MismatchReason(EPkcs10CheckResult code, const SubjectValues& expected,
                           const SubjectValues& found, bool renewal);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
