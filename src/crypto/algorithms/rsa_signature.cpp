// CRSASignature: PKCS#1 v1.5 signatures; see include/quillet/rsa_signature.h.
#include "quillet/rsa_signature.h"

#include "crypto/algorithms/rsa_block.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Detail::CRSABlock;

namespace {

// The fewest FF bytes of a block type 01.
constexpr uint32_t kMinPadding = 8;

} // namespace

// Passes the generator to CRSABase. Sign and Verify draw no random bytes.
CRSASignature::CRSASignature(IRandomGenerator* generator) noexcept : CRSABase(generator) { }

// Reports a fixed two-byte parameter encoding.
EPKResult CRSASignature::GetParameters(CBuffer& out) const
{
    static constexpr uint8_t kNull[] = {0x05, 0x00};
    out.Assign(kNull, sizeof(kNull));
    return pkOK;
}

// Accepts any input and changes nothing.
EPKResult CRSASignature::SetParameters(const CBuffer& /*parameters*/) { return pkOK; }

EPKResult CRSASignature::Encrypt(const void*, uint32_t, CBuffer&) const { return pkNotSupported; }

EPKResult CRSASignature::Decrypt(const void*, uint32_t, CBuffer&) const { return pkNotSupported; }

EPKResult CRSASignature::Sign(const void* data, uint32_t length, CBuffer& out) const
{
    if (!HasPrivateKey())
        return pkNoKey;
    const uint32_t k = PrivateByteLength();
    // k - 11 leaves room for the three fixed bytes and at least eight FF bytes.
    if (k < 11 || length > k - 11)
        return pkDataTooLong;
    // 00 01 FF .. FF 00 data
    CRSABlock block;
    uint8_t* eb = block.bytes;
    eb[0] = 0x00;
    eb[1] = 0x01;
    // With k = 256 and 35 bytes of data, 218 FF bytes fill the gap.
    const uint32_t padding = k - length - 3;
    std::memset(eb + 2, 0xFF, padding);
    eb[2 + padding] = 0x00;
    if (length != 0)
        std::memcpy(eb + 3 + padding, data, length);
    CRSABlock signature;
    if (!PrivateOperation(eb, k, signature.bytes))
        return pkDecodeError; // the block starts with 00 01: below any k-byte modulus
    out.Assign(signature.bytes, k);
    return pkOK;
}

EPKResult CRSASignature::Verify(const void* data, uint32_t length, const void* signature,
                                uint32_t signatureLength) const
{
    if (!HasPublicKey())
        return pkNoKey;
    const uint32_t k = PublicByteLength();
    if (signatureLength > k)
        return pkDataTooLong;
    CRSABlock block;
    uint8_t* eb = block.bytes;
    if (!PublicOperation(static_cast<const uint8_t*>(signature), signatureLength, eb))
        return pkDecodeError;
    // 00 01, a run of FF from index 2, then 00 at index 10 or later.
    if (k < 2 || eb[0] != 0x00 || eb[1] != 0x01)
        return pkDecodeError;
    // i ends on the first byte after the FF run, which must be the 00 separator.
    uint32_t i = 2;
    while (i < k && eb[i] == 0xFF)
        ++i;
    if (i >= k || eb[i] != 0x00 || i < 2 + kMinPadding)
        return pkDecodeError;
    const uint32_t contentStart = i + 1;
    const uint32_t contentLength = k - contentStart;
    // From here on the structure is valid, so mismatches report pkBadSignature instead of
    // pkDecodeError.
    if (contentLength != length)
        return pkBadSignature;
    // Empty data skips memcmp; the length check above already proved an empty content.
    if (length != 0 && std::memcmp(eb + contentStart, data, length) != 0)
        return pkBadSignature;
    return pkOK;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
