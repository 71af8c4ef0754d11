// CRSAEncryptionOAEP: EME-OAEP with SHA-1 and MGF1-SHA1; see
// include/quillet/rsa_oaep.h.
#include "quillet/rsa_oaep.h"

#include "crypto/algorithms/rsa_block.h"
#include "platform/secure_zero.h"
#include "quillet/asn1_element.h"
#include "quillet/big_integer.h"
#include "quillet/sha1.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

using Detail::CRSABlock;

namespace {

// Digest size of SHA-1. It sizes each MGF1 block and the output of HashSHA1, which becomes the
// hLen used by Encrypt and Decrypt.
constexpr uint32_t kHashLength = CSHABase::kDigestSize;

// XORs n bytes of mask into target in place. Applying it twice with the same mask restores target,
// which is how Decrypt undoes the masking done by Encrypt.
void XorInto(uint8_t* target, const uint8_t* mask, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        target[i] ^= mask[i];
}

} // namespace

// Only hands the generator to CRSABase. Encrypt fetches it later through Generator() and returns
// pkNotSupported when it is null.
CRSAEncryptionOAEP::CRSAEncryptionOAEP(IRandomGenerator* generator) noexcept : CRSABase(generator)
{
}

// MGF1 over SHA-1 fills out with Hash(seed || counter) blocks, where counter is a 4-byte
// big-endian value, and truncates the last block. For outLength 235, counters 0 to 11 give 12
// digests and the last contributes 15 bytes. For outLength 0 nothing is hashed.
void CRSAEncryptionOAEP::MaskGenerationSHA1(uint8_t* out, uint32_t outLength, const uint8_t* seed,
                                            uint32_t seedLength)
{
    CSHA1 sha1;
    uint8_t digest[kHashLength];
    uint8_t counterBytes[4];
    uint32_t done = 0;
    for (uint32_t counter = 0; done < outLength; ++counter) {
        StoreUInt32BigEndian(counterBytes, counter);
        // One CSHA1 object is reused, so Init must come before every block.
        sha1.Init();
        sha1.Update(seed, seedLength);
        sha1.Update(counterBytes, 4);
        sha1.Final(digest);
        const uint32_t take = outLength - done < kHashLength ? outLength - done : kHashLength;
        std::memcpy(out + done, digest, take);
        done += take;
    }
    // The last digest holds mask bytes, so it is wiped before returning.
    SecureZero(digest, sizeof(digest));
}

// One-shot SHA-1. out is resized to kHashLength before Final writes into it, so its length is the
// hLen that callers read back.
void CRSAEncryptionOAEP::HashSHA1(CBuffer& out, const uint8_t* data, uint32_t length)
{
    CSHA1 sha1;
    sha1.Init();
    sha1.Update(data, length);
    out.Reset(kHashLength);
    sha1.Final(out.GetMutableData());
}

// Returns the encoding that SetParameters accepts, so passing one to the other succeeds.
EPKResult CRSAEncryptionOAEP::GetParameters(CBuffer& out) const
{
    static constexpr uint8_t kEmptySequence[] = {0x30, 0x00};
    out.Assign(kEmptySequence, sizeof(kEmptySequence));
    return pkOK;
}

// Only an empty SEQUENCE is accepted. Success binds mask_ and hash_ to the SHA-1 functions and
// sets parametersSet_; Encrypt and Decrypt check that flag before calling either pointer.
EPKResult CRSAEncryptionOAEP::SetParameters(const CBuffer& parameters)
{
    CASN1Element element;
    if (!element.Decode(parameters) || element.tag != Asn1Tag::Sequence ||
        element.content.GetLength() != 0)
        return pkInvalidParameters;
    mask_ = &MaskGenerationSHA1;
    hash_ = &HashSHA1;
    parametersSet_ = true;
    return pkOK;
}

EPKResult CRSAEncryptionOAEP::Encrypt(const void* data, uint32_t length, CBuffer& out) const
{
    if (!parametersSet_)
        return pkNoParameters;
    if (!HasPublicKey())
        return pkNoKey;
    CBuffer labelHash;
    // The label digest gives hLen. An empty label_ still yields a full digest.
    hash_(labelHash, label_.GetData(), label_.GetLength());
    const uint32_t hLen = labelHash.GetLength();
    const uint32_t k = PublicByteLength();
    // With k = 256 and hLen = 20, at most 214 bytes fit. The first test keeps k - 2*hLen - 2 from
    // wrapping when the key is too small.
    if (k < 2 * hLen + 2 || length > k - 2 * hLen - 2)
        return pkDataTooLong;
    IRandomGenerator* generator = Generator();
    if (generator == nullptr)
        return pkNotSupported; // no source for the seed

    // EM = 00 || maskedSeed || maskedDB, built in place.
    CRSABlock em;
    uint8_t* seed = em.bytes + 1;
    uint8_t* db = em.bytes + 1 + hLen;
    // DB is everything after the leading zero and the seed: for k = 256 and hLen = 20, dbLength is
    // 235.
    const uint32_t dbLength = k - hLen - 1;
    em.bytes[0] = 0x00;
    if (!generator->GetBytes(seed, hLen))
        return pkNoRandom; // a predictable seed would give the message away
    // DB = lHash || PS (zeros) || 01 || M
    std::memcpy(db, labelHash.GetData(), hLen);
    // Zero padding fills what the message leaves: k = 256, hLen = 20 and a 14-byte message give
    // 200.
    const uint32_t psLength = k - length - 2 * hLen - 2;
    std::memset(db + hLen, 0x00, psLength);
    db[hLen + psLength] = 0x01;
    if (length != 0)
        std::memcpy(db + hLen + psLength + 1, data, length);
    CRSABlock mask;
    // The order is fixed. DB is masked with MGF(seed) first, then the seed is masked with MGF of
    // the already masked DB; Decrypt reverses both steps.
    mask_(mask.bytes, dbLength, seed, hLen);
    XorInto(db, mask.bytes, dbLength);
    mask_(mask.bytes, hLen, db, dbLength);
    XorInto(seed, mask.bytes, hLen);

    CRSABlock cipher;
    if (!PublicOperation(em.bytes, k, cipher.bytes))
        return pkDecodeError; // EM starts with 00: below any k-byte modulus
    out.Assign(cipher.bytes, k);
    return pkOK;
}

EPKResult CRSAEncryptionOAEP::Decrypt(const void* data, uint32_t length, CBuffer& out) const
{
    if (!parametersSet_)
        return pkNoParameters;
    if (!HasPrivateKey())
        return pkNoKey;
    CBuffer labelHash;
    hash_(labelHash, label_.GetData(), label_.GetLength());
    const uint32_t hLen = labelHash.GetLength();
    const uint32_t k = PrivateByteLength();
    // A ciphertext longer than the modulus is refused before the private operation.
    if (length > k)
        return pkDataTooLong;
    // A key too short for two digests plus two bytes cannot hold any valid block.
    if (k < 2 * hLen + 2)
        return pkDecodeError;
    CRSABlock em;
    if (!PrivateOperation(static_cast<const uint8_t*>(data), length, em.bytes))
        return pkDecodeError;

    uint8_t* seed = em.bytes + 1;
    uint8_t* db = em.bytes + 1 + hLen;
    const uint32_t dbLength = k - hLen - 1;
    CRSABlock mask;
    // Reverse of Encrypt: the seed comes back from the masked DB first, then DB from the recovered
    // seed.
    mask_(mask.bytes, hLen, db, dbLength);
    XorInto(seed, mask.bytes, hLen);
    mask_(mask.bytes, dbLength, seed, hLen);
    XorInto(db, mask.bytes, dbLength);

    // Every check is computed over the whole block without an early exit;
    // the result is decided once, so that the kind of a padding failure does
    // not show.
    uint32_t bad = em.bytes[0];
    // A nonzero first byte or any difference from the label digest leaves bad nonzero.
    const uint8_t* lHash = labelHash.GetData();
    for (uint32_t i = 0; i < hLen; ++i)
        bad |= static_cast<uint32_t>(db[i] ^ lHash[i]);
    uint32_t separator = 0; // index of the 01 byte, 0 while not found
    uint32_t searching = 1; // 1 while only zero bytes have been seen
    // Scans the rest of DB once. searching drops to 0 at the first nonzero byte, so separator
    // records only the first 01. Because i starts at hLen, a found index is never 0.
    for (uint32_t i = hLen; i < dbLength; ++i) {
        const uint32_t byte = db[i];
        // For a byte 0..255, byte | -byte has its top bit set exactly when byte is nonzero. 0
        // gives isZero 1; 5 gives 0xFFFFFFFB and isZero 0.
        const uint32_t isZero = ((byte | (0u - byte)) >> 31) ^ 1u;              // byte == 0
        const uint32_t isOne = (((byte ^ 1u) | (0u - (byte ^ 1u))) >> 31) ^ 1u; // byte == 1
        const uint32_t found = searching & isOne;
        separator |= (0u - found) & i;
        bad |= searching & (isZero ^ 1u) & (isOne ^ 1u); // another byte before the 01
        searching &= isZero;
    }
    bad |= searching; // no 01 before the end
    if (bad != 0)
        return pkDecodeError;
    // The message is all of DB after the 01, and is empty when the 01 is the last byte.
    const uint32_t messageStart = separator + 1;
    out.Assign(db + messageStart, dbLength - messageStart);
    return pkOK;
}

// This class offers no signing or verifying.
EPKResult CRSAEncryptionOAEP::Sign(const void*, uint32_t, CBuffer&) const { return pkNotSupported; }

EPKResult CRSAEncryptionOAEP::Verify(const void*, uint32_t, const void*, uint32_t) const
{
    return pkNotSupported;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
