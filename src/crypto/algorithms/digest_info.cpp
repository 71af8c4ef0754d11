// BuildDigestInfo, see include/quillet/digest_info.h.
#include "quillet/digest_info.h"

#include "quillet/object_identifier.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

// Builds SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING digest }; the algorithm must be appended
// before the digest.
CASN1Element BuildDigestInfo(const char* hashOid, const void* digest, uint32_t length)
{
    CASN1Element algorithm(Asn1Tag::Sequence);
    algorithm.Append(WriteObjectIdentifier(hashOid));
    algorithm.Append(CASN1Element()); // explicit NULL parameters
    CASN1Element info(Asn1Tag::Sequence);
    info.Append(algorithm);
    info.Append(WriteOctetString(digest, length));
    return info;
}

CASN1Element BuildDigestInfo(const char* hashOid, const CBuffer& digest)
{
    // The buffer's data and length go straight to the pointer overload.
    return BuildDigestInfo(hashOid, digest.GetData(), digest.GetLength());
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
