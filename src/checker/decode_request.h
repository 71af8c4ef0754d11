// DecodeRequest: request text to the values that the checks compare.
#pragma once

#include "checker/algorithm_policy.h"
#include "checker/check_result.h"
#include "checker/subject_values.h"
#include "quillet/buffer.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Takes armour-free request text (zero-terminated narrow text) through these
// steps; the first that fails decides the result:
//   1. Base64 decoding                                -> chkInvalidB64
//   2. one BER element spanning all the bytes         -> chkInvalidBER
//   3. the element is a PKCS#10 request               -> chkNotPkcs10
//   4. with verify set, the self-signature verifies
//      over the DER re-encoding of the request info   -> chkBadSignature
//   5. an extensionRequest attribute with extensions,
//      the custom-attribute text, and a subject that
//      passes ExtractSubjectValues                    -> chkInvalidSubject
// On chkOK values holds the request's ten values and, when publicKeyOut is
// given, *publicKeyOut the bytes of its subject public key. On any other
// result neither is changed. Without verify the key is never looked at.
[[nodiscard]] EPkcs10CheckResult DecodeRequest(const char* text, SubjectValues& values,
                                               Quillet::CBuffer* publicKeyOut, bool verify);

// The same with the signature checked under an algorithm policy
// (VerifySignedDataUnderPolicy; classic gives exactly the results above).
// When refusal is given, any result but chkOK appends why: the Base64, BER
// or structure fault, the refused algorithm or key or a signature that does
// not verify, or the subject rule that failed.
[[nodiscard]] EPkcs10CheckResult DecodeRequest(const char* text, SubjectValues& values,
                                               Quillet::CBuffer* publicKeyOut, bool verify,
                                               EAlgorithmPolicy policy, std::string* refusal);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
