// X.509 extensions; documented in quillet/extension.h.
#include "quillet/extension.h"

#include "quillet/object_identifier.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

// Decodes into a local CExtension and assigns target only after every member has been read, so a
// failed read leaves target untouched.
bool ReadExtension(CExtension& target, const CASN1Element& element)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    // Two or three members: extnID, critical when there are three, extnValue.
    CASN1Cursor members(element);
    CASN1Element parts[3];
    uint32_t count = 0;
    // The loop stops at three members, so a fourth is never read into parts; AtEnd below then
    // rejects the element.
    while (count < 3 && members.Next(parts[count]))
        ++count;
    // Example: with four members, count stops at 3 but the cursor is not at its end, so the result
    // is false. With one member, count is 1 and the result is also false.
    if ((count != 2 && count != 3) || !members.AtEnd())
        return false;
    CExtension extension;
    if (!ReadObjectIdentifier(parts[0], extension.extnID))
        return false;
    if (count == 3 && !ReadBoolean(parts[1], extension.critical))
        return false;
    // parts[count - 1] is always the last member: index 1 when there are two members, index 2 when
    // there are three.
    if (!ReadOctetString(parts[count - 1], extension.extnValue))
        return false;
    extension.present = true;
    target = extension;
    return true;
}

// Each member is checked with ReadExtension and the decoded value is thrown away. On success
// target receives the whole sequence, including an empty one. The first bad member returns false
// and leaves target unchanged.
bool ReadExtensions(CASN1Element& target, const CASN1Element& element)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    CASN1Cursor members(element);
    CASN1Element member;
    CExtension extension;
    while (members.Next(member)) {
        if (!ReadExtension(extension, member))
            return false;
    }
    target = element;
    return true;
}

// Only a successful read sets present, so callers can tell a real member from the default by that
// field.
CExtension GetExtension(const CASN1Element& extensions, uint32_t i)
{
    CExtension extension;
    // A malformed member reads as the empty default.
    (void)ReadExtension(extension, extensions.GetChild(i));
    return extension;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
