// RSASSA-PSS parameters and EMSA-PSS-VERIFY; see include/quillet/rsa_pss.h.
#include "quillet/rsa_pss.h"

#include "quillet/algorithm_identifier.h"
#include "quillet/big_integer.h"
#include "quillet/hash_algorithm.h"
#include "quillet/object_identifier.h"
#include "quillet/oids.h"

#include "platform/secure_zero.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

// The longest encoded message: that of an 8192-bit modulus.
constexpr uint32_t kMaxEncodedBytes = 1024;

// Context-specific explicit tags of the four PSS parameter fields, in their required order.
// Subtracting kTagHash numbers them 0 to 3.
constexpr uint8_t kTagHash = 0xA0;
constexpr uint8_t kTagMaskGen = 0xA1;
constexpr uint8_t kTagSaltLength = 0xA2;
constexpr uint8_t kTagTrailer = 0xA3;

// A digest AlgorithmIdentifier of the SHA family with absent or NULL
// parameters.
bool ReadShaIdentifier(const CASN1Element& element, EDigestAlgorithm& out)
{
    CAlgorithmIdentifier identifier;
    if (element.tag != Asn1Tag::Sequence || !identifier.Read(element))
        return false;
    // Parameters, when present, must be a NULL with empty content.
    if (identifier.hasParameters &&
        (identifier.parameters.tag != Asn1Tag::Null ||
         identifier.parameters.content.GetLength() != 0))
        return false;
    EDigestAlgorithm digest;
    if (!DigestAlgorithmFromOid(identifier.algorithm, digest))
        return false;
    switch (digest) {
    case EDigestAlgorithm::sha1:
    case EDigestAlgorithm::sha224:
    case EDigestAlgorithm::sha256:
    case EDigestAlgorithm::sha384:
    case EDigestAlgorithm::sha512: out = digest; return true;
    // MD2, MD4 and MD5 fall through to false, so only the SHA family is returned.
    case EDigestAlgorithm::md2:
    case EDigestAlgorithm::md4:
    case EDigestAlgorithm::md5: break;
    }
    return false;
}

// MaskGenAlgorithm: id-mgf1 with a SHA digest identifier as parameters.
bool ReadMaskGen(const CASN1Element& element, EDigestAlgorithm& out)
{
    CAlgorithmIdentifier identifier;
    // The mask generator must be MGF1 and must carry parameters, which are then read as its digest
    // identifier.
    if (element.tag != Asn1Tag::Sequence || !identifier.Read(element) ||
        !identifier.hasParameters || !identifier.algorithm.EqualsString(Oid::Mgf1))
        return false;
    return ReadShaIdentifier(identifier.parameters, out);
}

// A non-negative INTEGER below 2^31.
bool ReadSmallInteger(const CASN1Element& element, uint32_t& out)
{
    CBigInteger value;
    // At most 31 bits keeps the value below 2^31, so it fits in out. Negative values and anything
    // that fails to parse are refused.
    if (!value.ReadInteger(element) || value.IsNegative() || value.magnitude.GetBitLength() > 31)
        return false;
    out = value.magnitude.ToUInt32();
    return true;
}

// The one element inside an explicit tag.
bool Unwrap(const CASN1Element& tagged, CASN1Element& inner)
{
    // An explicit tag wraps an inner element, so a primitive encoding under the tag is refused.
    if (!tagged.IsConstructed())
        return false;
    CASN1Element children[1];
    if (!ReadChildren(tagged, children))
        return false;
    inner = children[0];
    return true;
}

// Always writes an explicit NULL parameter, a form that ReadShaIdentifier accepts.
CASN1Element WriteShaIdentifier(EDigestAlgorithm digest)
{
    CASN1Element identifier(Asn1Tag::Sequence);
    identifier.Append(WriteObjectIdentifier(DigestAlgorithmOid(digest)));
    identifier.Append(CASN1Element()); // NULL
    return identifier;
}

// Wraps inner under the given context tag, the shape that Unwrap reads back.
CASN1Element Explicit(uint8_t tag, const CASN1Element& inner)
{
    CASN1Element tagged(tag);
    tagged.Append(inner);
    return tagged;
}

} // namespace

// Fields absent from the encoding keep the values of a default SRsaPssParameters. out is assigned
// only after every check passes, so a failed read leaves it untouched.
bool ReadRsaPssParameters(const CASN1Element& element, SRsaPssParameters& out)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    SRsaPssParameters read;
    CASN1Cursor cursor(element);
    CASN1Element field;
    int last = -1;
    while (cursor.Next(field)) {
        // number runs from 0 for the hash up to 3 for the trailer. Requiring it to rise strictly
        // rejects a repeat, or A1 followed by A0.
        const int number = field.tag - kTagHash;
        if (field.tag < kTagHash || field.tag > kTagTrailer || number <= last)
            return false; // unknown, repeated or out of order
        last = number;
        CASN1Element inner;
        if (!Unwrap(field, inner))
            return false;
        switch (field.tag) {
        case kTagHash:
            if (!ReadShaIdentifier(inner, read.hash))
                return false;
            break;
        case kTagMaskGen:
            if (!ReadMaskGen(inner, read.mgfHash))
                return false;
            break;
        case kTagSaltLength:
            if (!ReadSmallInteger(inner, read.saltLength))
                return false;
            break;
        // The trailer is checked but not stored: only the value 1 passes.
        default: { // kTagTrailer
            uint32_t trailer = 0;
            if (!ReadSmallInteger(inner, trailer) || trailer != 1)
                return false;
            break;
        }
        }
    }
    // The fields must make up the whole content: nothing that fails to
    // parse may follow them.
    CASN1Element rebuilt(Asn1Tag::Sequence);
    CASN1Cursor again(element);
    while (again.Next(field))
        rebuilt.Append(field);
    // If the cursor stopped before the end, the re-encoded fields are shorter than the original
    // content and the comparison fails.
    if (!(rebuilt.content == element.content))
        return false;
    out = read;
    return true;
}

// Fields equal to the defaults checked here (SHA-1 hash, MGF1 with SHA-1, salt length 20) are
// omitted. No trailer field is written, so defaults encode as an empty SEQUENCE.
CASN1Element WriteRsaPssParameters(const SRsaPssParameters& parameters)
{
    CASN1Element sequence(Asn1Tag::Sequence);
    if (parameters.hash != EDigestAlgorithm::sha1)
        sequence.Append(Explicit(kTagHash, WriteShaIdentifier(parameters.hash)));
    if (parameters.mgfHash != EDigestAlgorithm::sha1) {
        CASN1Element mgf(Asn1Tag::Sequence);
        mgf.Append(WriteObjectIdentifier(Oid::Mgf1));
        mgf.Append(WriteShaIdentifier(parameters.mgfHash));
        sequence.Append(Explicit(kTagMaskGen, mgf));
    }
    if (parameters.saltLength != 20) {
        // The mask keeps the value non-negative as an int32_t, matching the below-2^31 range that
        // ReadSmallInteger reads.
        const CBigInteger salt(static_cast<int32_t>(parameters.saltLength & 0x7FFFFFFF));
        sequence.Append(Explicit(kTagSaltLength, salt.WriteInteger()));
    }
    return sequence;
}

// em is masked DB, then H, then the trailer byte. Structural failures give pkDecodeError;
// pkBadSignature means the layout was sound but H differed.
EPKResult EmsaPssVerify(const SRsaPssParameters& parameters, const uint8_t* mHash,
                        const uint8_t* em, uint32_t emLength, uint32_t emBits) noexcept
{
    const uint32_t hLen = DigestAlgorithmSize(parameters.hash);
    const uint32_t sLen = parameters.saltLength;
    // emLength must match emBits exactly and fit the stack buffers: emBits 2047 requires emLength
    // 256.
    if (emLength > kMaxEncodedBytes || emLength != (emBits + 7) / 8)
        return pkDecodeError;
    // Step 3, in a form that cannot wrap: emLen < hLen + sLen + 2.
    if (emLength < hLen + 2 || emLength - hLen - 2 < sLen)
        return pkDecodeError;
    if (em[emLength - 1] != 0xBC)
        return pkDecodeError;
    // With emLength 256 and a 32-byte digest, dbLength is 223 and H occupies bytes 223 to 254.
    const uint32_t dbLength = emLength - hLen - 1;
    const uint8_t* maskedDb = em;
    const uint8_t* h = em + dbLength;
    // Bits above emBits must be zero: emBits 2047 gives topBits 1 and topMask 0x7F.
    const uint32_t topBits = 8 * emLength - emBits; // 0 to 7
    const uint8_t topMask = static_cast<uint8_t>(0xFF >> topBits);
    if ((maskedDb[0] & ~topMask) != 0)
        return pkDecodeError;

    uint8_t db[kMaxEncodedBytes];
    Mgf1(parameters.mgfHash, h, hLen, db, dbLength);
    for (uint32_t i = 0; i < dbLength; ++i)
        db[i] ^= maskedDb[i];
    // The mask can set the same top bits, so they are cleared again after unmasking.
    db[0] &= topMask;
    // The step 3 check guarantees dbLength >= sLen + 1, so this cannot wrap. With dbLength 223 and
    // sLen 32 it is 190.
    const uint32_t padding = dbLength - sLen - 1; // zero bytes before the 01
    bool wellFormed = db[padding] == 0x01;
    for (uint32_t i = 0; i < padding; ++i)
        wellFormed = wellFormed && db[i] == 0;
    if (!wellFormed) {
        SecureZero(db, dbLength);
        return pkDecodeError;
    }

    // H' = Hash(00 x 8 || mHash || salt).
    uint8_t mPrime[8 + kMaxDigestSize + kMaxEncodedBytes];
    // mPrime needs 8 + hLen + sLen bytes. sLen is below emLength, so the array holds it.
    std::memset(mPrime, 0, 8);
    std::memcpy(mPrime + 8, mHash, hLen);
    std::memcpy(mPrime + 8 + hLen, db + dbLength - sLen, sLen);
    uint8_t hPrime[kMaxDigestSize];
    ComputeDigest(parameters.hash, mPrime, 8 + hLen + sLen, hPrime);
    // The salt is the last sLen bytes of DB. The digest over mPrime must equal the H stored in em.
    const bool match = std::memcmp(h, hPrime, hLen) == 0;
    SecureZero(db, dbLength);
    SecureZero(mPrime, 8 + hLen + sLen);
    SecureZero(hPrime, sizeof hPrime);
    return match ? pkOK : pkBadSignature;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
