// CCaCertificateList: the CA certificates registered on one checker object,
// against which renewed certificates are verified.
#pragma once

#include "checker/algorithm_policy.h"
#include "checker/subject_values.h"
#include "quillet/asn1_time.h"
#include "quillet/buffer.h"
#include "quillet/certificate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CCaCertificateList {
public:
    // Bare Base64 of a DER (or BER) certificate: no armour is removed, white
    // space and line breaks are skipped. A certificate that decodes is
    // appended at the tail, whatever it is: no test that it is a CA, that it
    // is current, that it verifies, or that it is not already in the list.
    // false, list unchanged, for text that is not Base64, not one BER
    // element or not a certificate.
    [[nodiscard]] bool Add(const char* text);
    // The same under an algorithm policy: classic as above; modern and
    // strict also refuse a certificate whose key the policy cannot use
    // (PublicKeyProblem), since it could never verify a renewed
    // certificate. refusal is emptied, then on false holds why.
    [[nodiscard]] bool Add(const char* text, EAlgorithmPolicy policy, std::string& refusal);

    // The certificate being renewed (bare Base64, as for Add) is accepted
    // when it decodes, when the first registered certificate whose key
    // verifies its signature exists, and when its subject and its extensions
    // give the ten values (ExtractSubjectValues; a certificate without
    // extensions fails). Then values, key (the bytes of its subject public
    // key) and notAfter are set and the result is true; on false they are
    // unchanged. Neither its validity period nor its issuer name is looked at.
    [[nodiscard]] bool VerifyOldCertificate(const char* text, SubjectValues& values,
                                            Quillet::CBuffer& key,
                                            Quillet::CASN1Time& notAfter) const;
    // The same with the signature checked under an algorithm policy
    // (VerifySignedDataUnderPolicy with each registered key; classic gives
    // exactly the results above). When refusal is given, a false appends
    // why: the certificate does not decode, no CA is registered, its
    // signature algorithm is refused, a registered key is unusable or none
    // verifies it, or the subject rule that failed.
    [[nodiscard]] bool VerifyOldCertificate(const char* text, SubjectValues& values,
                                            Quillet::CBuffer& key, Quillet::CASN1Time& notAfter,
                                            EAlgorithmPolicy policy, std::string* refusal) const;

    uint32_t GetCount() const noexcept { return static_cast<uint32_t>(certificates_.size()); }

private:
    // The reasons of a renewed certificate that no registered key verifies.
    void ExplainNotIssued(const Quillet::CCertificate& certificate, EAlgorithmPolicy policy,
                          std::string& refusal) const;

    std::vector<Quillet::CCertificate> certificates_;
};

// Base64-decodes the text, decodes one BER element from the bytes and that
// element as a certificate. false, out unchanged, when a step fails.
[[nodiscard]] bool DecodeCertificateText(const char* text, Quillet::CCertificate& out);
// The same; when reason is given, a false appends which step failed.
[[nodiscard]] bool DecodeCertificateText(const char* text, Quillet::CCertificate& out,
                                         std::string* reason);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
