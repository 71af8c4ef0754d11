// DecodeRequest: see decode_request.h.
#include "checker/decode_request.h"

#include "checker/pkcs10_request.h"
#include "checker/refusal.h"
#include "checker/signed_data.h"
#include "checker/subject_checks.h"
#include "quillet/asn1_element.h"
#include "quillet/base64.h"
#include "quillet/certificate.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

// Classic policy with no reason text; the results are those of the policy form.
EPkcs10CheckResult DecodeRequest(const char* text, SubjectValues& values, CBuffer* publicKeyOut,
                                 bool verify)
{
    return DecodeRequest(text, values, publicKeyOut, verify, policyClassic, nullptr);
}

EPkcs10CheckResult DecodeRequest(const char* text, SubjectValues& values, CBuffer* publicKeyOut,
                                 bool verify, EAlgorithmPolicy policy, std::string* refusal)
{
    CBuffer bytes;
    if (!DecodeBase64(bytes, text)) {
        AppendReason(refusal,
                     "the text is not Base64 (the checker takes Base64, optionally inside "
                     "\"NEW CERTIFICATE REQUEST\" armour lines)");
        return chkInvalidB64;
    }
    CASN1Element element;
    // The element must span every decoded byte; trailing bytes fail here as chkInvalidBER.
    if (!element.Decode(bytes)) {
        AppendReason(refusal, "the decoded bytes are not exactly one BER element");
        return chkInvalidBER;
    }
    CPkcs10Request request;
    std::string structure;
    // Read's own reason is kept separately, so the message can be swapped when the element is
    // really a certificate.
    if (!request.Read(element, &structure)) {
        CCertificate certificate;
        AppendReason(refusal,
                     certificate.Decode(element) ? "not a PKCS#10 request: this is a certificate"
                                                 : structure);
        return chkNotPkcs10;
    }

    // The signature is checked before any subject rule: a request with a bad
    // signature and a bad subject reports the signature.
    if (verify) {
        CBuffer signedBytes;
        // The signature is checked over the re-encoded request information, not over the bytes
        // received, so a non-DER encoding of the fields can fail here.
        request.GetSignedBytes(signedBytes);
        if (!VerifySignedDataUnderPolicy(policy, request.signatureAlgorithm, signedBytes,
                                         request.signature, request.publicKeyAlgorithm,
                                         request.publicKey, refusal))
            return chkBadSignature;
    }

    CASN1Element extensions;
    // A request without a usable extensionRequest attribute gets the same code as a subject-rule
    // failure.
    if (!request.ReadExtensionRequest(extensions, refusal))
        return chkInvalidSubject;
    if (!ExtractSubjectValues(values, request.subject, extensions, refusal, "request"))
        return chkInvalidSubject;
    // The key is written only after every step has passed.
    if (publicKeyOut != nullptr)
        *publicKeyOut = request.publicKey.bytes;
    return chkOK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
