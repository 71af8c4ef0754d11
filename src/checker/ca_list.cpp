// CCaCertificateList: see ca_list.h.
#include "checker/ca_list.h"

#include "checker/pkcs10_request.h"
#include "checker/refusal.h"
#include "checker/signed_data.h"
#include "checker/subject_checks.h"
#include "quillet/asn1_element.h"
#include "quillet/base64.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

// Called only after no registered CA verified the certificate; it appends reasons to refusal and
// never clears what is already there.
void CCaCertificateList::ExplainNotIssued(const CCertificate& certificate, EAlgorithmPolicy policy,
                                          std::string& refusal) const
{
    if (certificates_.empty()) {
        AppendReason(&refusal,
                     "no CA certificate registered (AddCaCert): a renewal is accepted "
                     "only for a certificate issued by a registered CA");
        return;
    }
    // Kept so the generic reason at the end is added only when no specific reason was appended.
    const std::string before = refusal;
    const std::string algorithmProblem =
        SignatureAlgorithmProblem(policy, certificate.signatureAlgorithm);
    // When the certificate's own signature algorithm is refused, the note about its key is
    // skipped: the algorithm alone explains the refusal.
    if (!algorithmProblem.empty()) {
        AppendReason(&refusal, "the old certificate's " + algorithmProblem);
    } else {
        const std::string ownKey = PublicKeyProblem(policy, certificate.subjectPublicKeyAlgorithm,
                                                    certificate.subjectPublicKey);
        if (!ownKey.empty())
            AppendReason(&refusal,
                         "note: the old certificate's own key is not usable either: " + ownKey);
    }
    // Every CA key the policy cannot use is named by its 1-based place in the list, e.g. the
    // second registered one as "CA certificate 2".
    for (std::size_t i = 0; i < certificates_.size(); ++i) {
        const std::string problem = PublicKeyProblem(
            policy, certificates_[i].subjectPublicKeyAlgorithm, certificates_[i].subjectPublicKey);
        if (!problem.empty())
            AppendReason(&refusal,
                         "CA certificate " + std::to_string(i + 1) + ": " + problem +
                             ": it can never verify a certificate");
    }
    if (refusal == before)
        AppendReason(&refusal,
                     "the old certificate's signature is not verified by any of the "
                     "registered CA certificates (was it issued by another CA?)");
}

// The same decoding without a reason string.
bool DecodeCertificateText(const char* text, CCertificate& out)
{
    return DecodeCertificateText(text, out, nullptr);
}

// Base64, then exactly one BER element, then an X.509 certificate; each failure appends its own
// reason, and only when reason is non-null.
bool DecodeCertificateText(const char* text, CCertificate& out, std::string* reason)
{
    CBuffer bytes;
    if (!DecodeBase64(bytes, text)) {
        AppendReason(reason,
                     "the text is not Base64 (the object takes bare Base64: no PEM armour "
                     "lines)");
        return false;
    }
    CASN1Element element;
    if (!element.Decode(bytes)) {
        AppendReason(reason, "the decoded bytes are not exactly one BER element");
        return false;
    }
    if (out.Decode(element))
        return true;
    // The second parse as a PKCS#10 request only improves the message, so it runs only when a
    // reason is wanted.
    if (reason != nullptr) {
        CPkcs10Request request;
        AppendReason(reason,
                     request.Read(element)
                         ? "this is a certificate request (PKCS#10), not a certificate"
                         : "not an X.509 certificate");
    }
    return false;
}

// Adds under classic, which runs no key check, and discards the refusal text.
bool CCaCertificateList::Add(const char* text)
{
    std::string refusal;
    return Add(text, policyClassic, refusal);
}

bool CCaCertificateList::Add(const char* text, EAlgorithmPolicy policy, std::string& refusal)
{
    // Cleared so that the refusal describes only this call.
    refusal.clear();
    CCertificate certificate;
    if (!DecodeCertificateText(text, certificate, &refusal))
        return false;
    // Under modern and strict a CA whose key the policy cannot use is refused at once, because it
    // could never verify a certificate; classic adds it without a key check.
    if (policy != policyClassic) {
        const std::string problem = PublicKeyProblem(policy, certificate.subjectPublicKeyAlgorithm,
                                                     certificate.subjectPublicKey);
        if (!problem.empty()) {
            // Replaces the text rather than appending, since refusal is empty at this point.
            refusal = problem + ": it can never verify a certificate";
            return false;
        }
    }
    certificates_.push_back(certificate);
    return true;
}

// Classic policy, with no refusal text.
bool CCaCertificateList::VerifyOldCertificate(const char* text, SubjectValues& values, CBuffer& key,
                                              CASN1Time& notAfter) const
{
    return VerifyOldCertificate(text, values, key, notAfter, policyClassic, nullptr);
}

bool CCaCertificateList::VerifyOldCertificate(const char* text, SubjectValues& values, CBuffer& key,
                                              CASN1Time& notAfter, EAlgorithmPolicy policy,
                                              std::string* refusal) const
{
    CCertificate certificate;
    std::string decodeProblem;
    if (!DecodeCertificateText(text, certificate, &decodeProblem)) {
        AppendReason(refusal, "the old certificate: " + decodeProblem);
        return false;
    }

    CBuffer signedBytes;
    // The signature covers the re-encoded TBSCertificate bytes. CAs are tried in the order they
    // were added, and the first one that verifies ends the search.
    certificate.GetTBSCertificate().Encode(signedBytes);
    bool issued = false;
    for (const CCertificate& ca : certificates_) {
        if (VerifySignedDataUnderPolicy(policy, certificate.signatureAlgorithm, signedBytes,
                                        certificate.signatureValue, ca.subjectPublicKeyAlgorithm,
                                        ca.subjectPublicKey, nullptr)) {
            issued = true;
            break;
        }
    }
    if (!issued) {
        if (refusal != nullptr)
            ExplainNotIssued(certificate, policy, *refusal);
        return false;
    }

    // Extensions are required because the subject values are read from them as well as from the
    // subject name.
    if (!certificate.hasExtensions) {
        AppendReason(refusal,
                     "the old certificate: the certificate has no extensions (it needs "
                     "the certificatePolicies extension with the custom-attribute text)");
        return false;
    }
    std::string valuesProblem;
    if (!ExtractSubjectValues(values, certificate.subject, certificate.extensions, &valuesProblem,
                              "certificate")) {
        AppendReason(refusal, "the old certificate: " + valuesProblem);
        return false;
    }
    // key and notAfter are written only after the issuer, the extensions and the subject values
    // have all passed.
    key = certificate.subjectPublicKey.bytes;
    notAfter = certificate.notAfter;
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
