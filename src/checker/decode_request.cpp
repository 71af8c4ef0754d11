// DecodeRequest: see decode_request.h.
#include "checker/decode_request.h"

#include "checker/pkcs10_request.h"
#include "checker/signed_data.h"
#include "checker/subject_checks.h"
#include "quillet/asn1_element.h"
#include "quillet/base64.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

EPkcs10CheckResult DecodeRequest(const char* text, SubjectValues& values, CBuffer* publicKeyOut,
                                 bool verify)
{
    CBuffer bytes;
    if (!DecodeBase64(bytes, text))
        return chkInvalidB64;
    CASN1Element element;
    if (!element.Decode(bytes))
        return chkInvalidBER;
    CPkcs10Request request;
    if (!request.Read(element))
        return chkNotPkcs10;

    // The signature is checked before any subject rule: a request with a bad
    // signature and a bad subject reports the signature.
    if (verify) {
        CBuffer signedBytes;
        request.GetSignedBytes(signedBytes);
        if (!VerifySignedData(request.signatureAlgorithm.algorithm, signedBytes, request.signature,
                              request.publicKey))
            return chkBadSignature;
    }

    CASN1Element extensions;
    if (!request.ReadExtensionRequest(extensions))
        return chkInvalidSubject;
    if (!ExtractSubjectValues(values, request.subject, extensions))
        return chkInvalidSubject;
    if (publicKeyOut != nullptr)
        *publicKeyOut = request.publicKey.bytes;
    return chkOK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
