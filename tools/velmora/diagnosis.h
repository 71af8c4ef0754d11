// Why the checker refuses a request or a certificate, in words an operator
// can act on. The objects report a result code only; the command reads the
// same bytes with the crypto library's public decoders, follows the rules
// the checker applies (documented in docs/result-codes.md and
// docs/requests.md) and names the rule that failed: an unaccepted signature
// algorithm, a key of the wrong type or size, a signature that does not
// verify, a subject attribute or a custom-attribute line that is not
// accepted, and for a mismatch the expected and the found value.
//
// The result code always comes from the object; the analysis only explains
// it, so a disagreement can never change what the command reports.
#pragma once

#include "json.h"

#include <string>
#include <vector>

namespace velmora_cli {

// The algorithms and sizes the checker accepts, for help texts and reasons.
extern const char* const kAcceptedSignatures; // "md2, md4, md5, sha1 with RSA"
inline constexpr unsigned kMaxRsaBits = 2048;

// The ten values, in the checker's slot order.
struct ValueSlot {
    const char* key;    // JSON name
    const char* label;  // words
    const char* option; // check-enroll option
    int code;           // result code when it differs
};
extern const ValueSlot kValueSlots[10];

// A public key as read from a SubjectPublicKeyInfo.
struct KeyInfo {
    std::string type;    // "RSA", "RSA-PSS", "EC", "DSA", "Ed25519", or the OID
    std::string detail;  // "2048 bits", "curve prime256v1", ...
    unsigned bits = 0;   // modulus size for RSA keys, 0 otherwise
    std::string problem; // why the checker cannot use it; empty when it can
};

// What the checker reads from a request or a certificate.
struct SignedObjectInfo {
    bool decoded = false;
    std::string decodeProblem;      // set when !decoded
    int decodeCode = 0;             // for a request: 1, 2 or 3 when !decoded
    std::string signatureAlgorithm; // name (OID in parentheses when unnamed)
    std::string signatureProblem;   // unaccepted algorithm; empty when accepted
    KeyInfo key;
    bool signatureChecked = false; // algorithm and key usable, verification ran
    bool signatureVerifies = false;
    bool valuesRead = false;        // the custom-attribute and subject rules hold
    std::string valuesProblem;      // the first rule that fails, when !valuesRead
    std::vector<std::string> notes; // what the search passed over (e.g. a userNotice qualifier)
    std::vector<std::string> hints; // values that look damaged by the tool that made the file
    std::string values[10];         // as far as they were read
    std::string publicKeyBytes;     // the subject public key BIT STRING bytes
    std::string notAfter;           // certificates: ISO 8601 UTC
    std::string tbsBytes;           // certificates: the signed bytes
    std::string signatureBytes;     // certificates
    std::string signatureOid;       // certificates
    bool isRequest = false;         // the bytes are a request (for a certificate check)
};

// Reads a request from the text the checker receives (armour lines and line
// breaks are removed as the checker removes them). verify: check the
// self-signature as CheckEnroll does with VerifySignature true.
SignedObjectInfo AnalyseRequest(const std::string& text, bool verify = true);
// Reads a certificate from the text AddCaCert, CheckRenew and Encode receive
// (bare Base64, no armour removal).
SignedObjectInfo AnalyseCertificate(const std::string& text);
// Whether the CA's key verifies the certificate's signature, as CheckRenew
// tests an old certificate against each registered CA.
bool CaVerifies(const SignedObjectInfo& certificate, const SignedObjectInfo& ca);
// Why a CA certificate can never verify anything (empty when it can).
std::string CaProblem(const SignedObjectInfo& ca);

// The reason for a check result, with expected and found values for a
// mismatch. expected is null for a renewal (the certificate's values are the
// expected ones).
struct Diagnosis {
    std::string rule; // short key: "signatureAlgorithm", "keySize", "mismatch", ...
    std::vector<std::string> reasons;
    bool mismatch = false;
    std::string field; // JSON key of the differing value
    std::string expected, found;
    std::string expectedNote; // e.g. "--org-unit not given: the value must be absent"
};

// Explains a CheckEnroll result; expected holds the ten values in slot order
// and givenOptions which of them were given on the command line.
Diagnosis ExplainEnroll(int result, const SignedObjectInfo& request,
                        const std::string (&expected)[10], const bool (&given)[10]);
// Explains a CheckRenew result.
Diagnosis ExplainRenew(int result, const SignedObjectInfo& request, const SignedObjectInfo& oldCert,
                       const std::vector<SignedObjectInfo>& cas,
                       const std::vector<std::string>& caNames);
// Why Encode refuses a certificate ("Invalid certificate"); empty when the
// analysis finds nothing wrong.
std::string ExplainEncodeCertificate(const SignedObjectInfo& certificate);
// Why AddCaCert refuses a certificate.
std::string ExplainAddCa(const SignedObjectInfo& certificate);

Json DiagnosisJson(const Diagnosis& d);
// Prints "reason: ..." lines (and expected/found) in text mode, or sets
// "diagnosis" in JSON mode.
class Output;
void ReportDiagnosis(const Diagnosis& d, Output& out);

// "\"text\"" with control characters escaped, for values in messages.
std::string QuoteValue(const std::string& value);

} // namespace velmora_cli
