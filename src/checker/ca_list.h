// CCaCertificateList: the CA certificates registered on one checker object,
// against which renewed certificates are verified.
#pragma once

#include "checker/subject_values.h"
#include "quillet/asn1_time.h"
#include "quillet/buffer.h"
#include "quillet/certificate.h"

#include <cstdint>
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

    uint32_t GetCount() const noexcept { return static_cast<uint32_t>(certificates_.size()); }

private:
    std::vector<Quillet::CCertificate> certificates_;
};

// Base64-decodes the text, decodes one BER element from the bytes and that
// element as a certificate. false, out unchanged, when a step fails.
[[nodiscard]] bool DecodeCertificateText(const char* text, Quillet::CCertificate& out);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
