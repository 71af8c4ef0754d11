// The subject rules shared by requests and renewed certificates.
#pragma once

#include "checker/subject_values.h"
#include "quillet/asn1_element.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Fills slots 0 to 5 from a Name validated by ReadName, walking its relative
// distinguished names and their attributes in order:
//
//   2.5.4.3 commonName -> 0            2.5.4.7 localityName         -> 3
//   2.5.4.11 organizationalUnitName -> 1   1.2.840.113549.1.9.1 emailAddress -> 4
//   2.5.4.10 organizationName -> 2     2.5.4.6 countryName          -> 5
//
// false, values unchanged, for any other attribute type, a value that is no
// directory string or that holds a zero character (ReadTextValue), or a
// second value for a slot that is already set (an empty first value does not
// count as set). A Name without attributes
// succeeds and sets nothing.
// When reason is given, a false appends the attribute and the rule.
[[nodiscard]] bool ReadSubjectName(SubjectValues& values, const Quillet::CASN1Element& name,
                                   std::string* reason = nullptr);

// The ten values of a request or certificate: all slots emptied, the custom
// attributes from the policy text of the extension list (FindPolicyText,
// which must find one; ParseCustomAttributes), the six subject values
// (ReadSubjectName), and then a non-empty common name and a non-empty user
// identifier are required. On success values holds the ten values; on false
// it is unchanged.
// When reason is given, a false appends the rule that failed; what names
// the object in it ("request" or "certificate").
[[nodiscard]] bool ExtractSubjectValues(SubjectValues& values, const Quillet::CASN1Element& subject,
                                        const Quillet::CASN1Element& extensions,
                                        std::string* reason = nullptr,
                                        const char* what = "request");

} // namespace Kestrav::Platform::Security::Crypto::Velmora
