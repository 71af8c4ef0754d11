// CPkcs10Request: see pkcs10_request.h.
#include "checker/pkcs10_request.h"

#include "checker/refusal.h"

#include "quillet/big_integer.h"
#include "quillet/extension.h"
#include "quillet/name.h"
#include "quillet/object_identifier.h"
#include "quillet/oids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

namespace {

// The members of an element with this exact identifier octet when it has
// exactly n of them; out is written only on success.
template <uint32_t n>
bool ReadMembers(const CASN1Element& element, uint8_t tag, CASN1Element (&out)[n])
{
    return element.tag == tag && ReadChildren(element, out);
}

// Each attribute a SEQUENCE of an OBJECT IDENTIFIER and a SET of one value.
bool CheckAttributes(const CASN1Element& attributes)
{
    if (attributes.tag != Asn1Tag::Context0)
        return false;
    CASN1Cursor members(attributes);
    CASN1Element attribute;
    while (members.Next(attribute)) {
        CASN1Element parts[2];
        if (!ReadMembers(attribute, Asn1Tag::Sequence, parts))
            return false;
        CBuffer type;
        if (!ReadObjectIdentifier(parts[0], type))
            return false;
        CASN1Element value[1];
        if (!ReadMembers(parts[1], Asn1Tag::Set, value))
            return false;
    }
    return true;
}

} // namespace

bool CPkcs10Request::Read(const CASN1Element& element, std::string* reason)
{
    const auto fail = [reason](const char* what) {
        AppendReason(reason, std::string("not a PKCS#10 request: ") + what);
        return false;
    };
    CASN1Element request[3];
    if (!ReadMembers(element, Asn1Tag::Sequence, request))
        return fail("not a SEQUENCE of three elements");
    CASN1Element info[4];
    if (!ReadMembers(request[0], Asn1Tag::Sequence, info))
        return fail("the request information is not a SEQUENCE of four elements (version, "
                    "subject, key, attributes [0])");

    CPkcs10Request parsed;
    CBigInteger versionNumber;
    if (!versionNumber.ReadInteger(info[0]) || !versionNumber.IsZero())
        return fail("the version is not 0");
    parsed.version = 0;
    if (!ReadName(parsed.subject, info[1]))
        return fail("the subject is not a valid name");
    CASN1Element keyInfo[2];
    if (!ReadMembers(info[2], Asn1Tag::Sequence, keyInfo) ||
        !parsed.publicKeyAlgorithm.Read(keyInfo[0]) || !parsed.publicKey.Read(keyInfo[1]))
        return fail("the public key information is malformed");
    if (info[3].tag != Asn1Tag::Context0)
        return fail("the attributes element [0] is missing");
    if (!CheckAttributes(info[3]))
        return fail("an attribute is not a type with a SET of one value");
    parsed.attributes = info[3];
    if (!parsed.signatureAlgorithm.Read(request[1]))
        return fail("the signature algorithm is malformed");
    if (!parsed.signature.Read(request[2]))
        return fail("the signature is not a BIT STRING");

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

bool CPkcs10Request::ReadExtensionRequest(CASN1Element& extensions, std::string* reason) const
{
    // The attributes Read accepted each have the shape CheckAttributes wants;
    // attributes set otherwise are taken as they come: the first member is
    // the type, the first member of the second member the value.
    CASN1Cursor members(attributes);
    CASN1Element attribute;
    while (members.Next(attribute)) {
        CASN1Cursor parts(attribute);
        CASN1Element typeElement;
        CBuffer type;
        if (!parts.Next(typeElement) || !ReadObjectIdentifier(typeElement, type) ||
            !type.EqualsString(Oid::ExtensionRequest))
            continue;
        CASN1Element values;
        // A missing member stays empty, which ReadExtensions refuses.
        (void)parts.Next(values);
        CASN1Element value;
        (void)CASN1Cursor(values).Next(value);
        if (ReadExtensions(extensions, value))
            return true;
        AppendReason(reason, "the extensionRequest attribute does not hold a list of extensions");
        return false;
    }
    AppendReason(reason,
                 "the request has no extensionRequest attribute (the custom attributes "
                 "travel in its certificatePolicies extension)");
    return false;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
