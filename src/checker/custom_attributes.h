// The four custom attributes of a request or certificate: user identifier,
// legal-subject identifier, personal identifier and transaction limit.
//
// They travel as one text in a certificate-policies extension: the first
// CPS qualifier (1.3.6.1.5.5.7.2.1) whose value is a directory string, in the
// first policy 1.3.6.1.5.5.7.1 that has one, of the first certificatePolicies
// extension (2.5.29.32) that decodes as a whole. The text is lines separated
// by LF, each non-empty line "key: value":
//
//   LumenUserID       -> slot 6      personalID        -> slot 8
//   legalSubjectID    -> slot 7      transactionLimit  -> slot 9
#pragma once

#include "checker/subject_values.h"
#include "quillet/asn1_element.h"
#include "quillet/buffer.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Searches the extension list (a SEQUENCE OF Extension validated by
// ReadExtensions) in order: an extension that is not certificatePolicies or
// does not decode as a whole is passed over; within one that does, policies
// other than 1.3.6.1.5.5.7.1 are skipped, and within a matching policy
// qualifiers other than CPS or whose value is no directory string. The first
// text found is stored in text (zero-terminated) and ends the search. false,
// text unchanged, when there is none, or when the first text found holds a
// zero character (the lines after it would go unread).
[[nodiscard]] bool FindPolicyText(const Quillet::CASN1Element& extensions, Quillet::CBuffer& text);

// Fills slots 6 to 9 from the text (read up to its first zero). Each line
// runs to the next LF or the end of the text; empty lines are skipped; every
// other line needs the first ": " to split it into key and value (the value
// may be empty, may hold ": " itself and keeps a CR before the LF). false
// for a line without ": ", a key not in the table (whole key, case-sensitive)
// or a key whose slot is already set; the values are then unchanged. An
// empty text succeeds and sets nothing.
// When reason is given, a false appends the line and the rule it breaks.
[[nodiscard]] bool ParseCustomAttributes(SubjectValues& values, const Quillet::CBuffer& text,
                                         std::string* reason = nullptr);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
