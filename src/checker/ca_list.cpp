// CCaCertificateList: see ca_list.h.
#include "checker/ca_list.h"

#include "checker/signed_data.h"
#include "checker/subject_checks.h"
#include "quillet/asn1_element.h"
#include "quillet/base64.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

bool DecodeCertificateText(const char* text, CCertificate& out)
{
    CBuffer bytes;
    if (!DecodeBase64(bytes, text))
        return false;
    CASN1Element element;
    if (!element.Decode(bytes))
        return false;
    return out.Decode(element);
}

bool CCaCertificateList::Add(const char* text)
{
    CCertificate certificate;
    if (!DecodeCertificateText(text, certificate))
        return false;
    certificates_.push_back(certificate);
    return true;
}

bool CCaCertificateList::VerifyOldCertificate(const char* text, SubjectValues& values, CBuffer& key,
                                              CASN1Time& notAfter) const
{
    CCertificate certificate;
    if (!DecodeCertificateText(text, certificate))
        return false;

    CBuffer signedBytes;
    certificate.GetTBSCertificate().Encode(signedBytes);
    bool issued = false;
    for (const CCertificate& ca : certificates_) {
        if (VerifySignedData(certificate.signatureAlgorithm.algorithm, signedBytes,
                             certificate.signatureValue, ca.subjectPublicKey)) {
            issued = true;
            break;
        }
    }
    if (!issued)
        return false;

    if (!certificate.hasExtensions)
        return false;
    if (!ExtractSubjectValues(values, certificate.subject, certificate.extensions))
        return false;
    key = certificate.subjectPublicKey.bytes;
    notAfter = certificate.notAfter;
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
