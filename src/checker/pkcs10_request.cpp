// CPkcs10Request: see pkcs10_request.h.
#include "checker/pkcs10_request.h"

#include "quillet/big_integer.h"
#include "quillet/extension.h"
#include "quillet/name.h"
#include "quillet/object_identifier.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

namespace {

constexpr const char* kExtensionRequest = "1.2.840.113549.1.9.14";

// A constructed element with this exact identifier octet and child count.
bool IsConstructed(const CASN1Element& element, uint8_t tag, uint32_t children) noexcept
{
    return element.tag == tag && element.GetChildCount() == children;
}

// Each attribute a SEQUENCE of an OBJECT IDENTIFIER and a SET of one value.
bool CheckAttributes(const CASN1Element& attributes)
{
    if (attributes.tag != Asn1Tag::Context0)
        return false;
    const uint32_t count = attributes.GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        const CASN1Element attribute = attributes.GetChild(i);
        if (!IsConstructed(attribute, Asn1Tag::Sequence, 2))
            return false;
        CBuffer type;
        if (!ReadObjectIdentifier(attribute.GetChild(0), type))
            return false;
        if (!IsConstructed(attribute.GetChild(1), Asn1Tag::Set, 1))
            return false;
    }
    return true;
}

} // namespace

bool CPkcs10Request::Read(const CASN1Element& element)
{
    if (!IsConstructed(element, Asn1Tag::Sequence, 3))
        return false;
    const CASN1Element info = element.GetChild(0);
    if (!IsConstructed(info, Asn1Tag::Sequence, 4))
        return false;

    CPkcs10Request parsed;
    CBigInteger versionNumber;
    if (!versionNumber.ReadInteger(info.GetChild(0)) || !versionNumber.IsZero())
        return false;
    parsed.version = 0;
    if (!ReadName(parsed.subject, info.GetChild(1)))
        return false;
    const CASN1Element keyInfo = info.GetChild(2);
    if (!IsConstructed(keyInfo, Asn1Tag::Sequence, 2))
        return false;
    if (!parsed.publicKeyAlgorithm.Read(keyInfo.GetChild(0)))
        return false;
    if (!parsed.publicKey.Read(keyInfo.GetChild(1)))
        return false;
    const CASN1Element attributeSet = info.GetChild(3);
    if (!CheckAttributes(attributeSet))
        return false;
    parsed.attributes = attributeSet;
    if (!parsed.signatureAlgorithm.Read(element.GetChild(1)))
        return false;
    if (!parsed.signature.Read(element.GetChild(2)))
        return false;

    *this = parsed;
    return true;
}

void CPkcs10Request::GetSignedBytes(CBuffer& out) const
{
    CASN1Element keyInfo(Asn1Tag::Sequence);
    keyInfo.Append(publicKeyAlgorithm.Write());
    keyInfo.Append(publicKey.Write());

    CASN1Element info(Asn1Tag::Sequence);
    info.Append(CBigInteger(version).WriteInteger());
    info.Append(subject);
    info.Append(keyInfo);
    info.Append(attributes);
    info.Encode(out);
}

bool CPkcs10Request::ReadExtensionRequest(CASN1Element& extensions) const
{
    const uint32_t count = attributes.GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        const CASN1Element attribute = attributes.GetChild(i);
        CBuffer type;
        if (!ReadObjectIdentifier(attribute.GetChild(0), type) || !type.EqualsString(kExtensionRequest))
            continue;
        return ReadExtensions(extensions, attribute.GetChild(1).GetChild(0));
    }
    return false;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
