// CRSAPublicKey; see include/quillet/rsa_public_key.h.
//
// s^e mod n runs in Montgomery form on 64-bit limbs (CMontgomeryOf with room
// for 8192 bits, big_number_montgomery.h): one product with the R^2 mod n
// kept from the import brings s into the form, then left-to-right
// square-and-multiply for a short exponent (65537, 3) or a sliding window of
// width 4 over a long one, and one reduction brings the result back.
#include "quillet/rsa_public_key.h"

#include "quillet/asn1_element.h"
#include "quillet/digest_info.h"
#include "quillet/hash_algorithm.h"
#include "quillet/oids.h"

#include "crypto/algorithms/big_number_montgomery.h"
#include "crypto/algorithms/big_number_words.h"
#include "platform/secure_zero.h"

#include <bit>
#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

using CWideMontgomery = CMontgomeryOf<kWideMontgomeryLimbs>;
using WideValue = CWideMontgomery::Value;
// Each 64-bit Montgomery limb holds two 32-bit key words, so the two capacities must agree.
static_assert(2 * kWideMontgomeryLimbs == CRSAPublicKey::kMaxKeyWords);

// Big-endian bytes into little-endian 32-bit words; words must hold
// (length + 3) / 4 words. Returns the significant word count.
uint32_t BytesToWords(const uint8_t* bytes, uint32_t length, uint32_t* words) noexcept
{
    const uint32_t count = (length + 3) / 4;
    for (uint32_t i = 0; i < count; ++i)
        words[i] = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t position = length - 1 - i; // byte significance
        words[position / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (position % 4));
    }
    return BigWords::Significant(words, count);
}

// A positive INTEGER of at most kMaxKeyBits bits into words (leading zero
// content bytes allowed, as CBigInteger reads them).
bool ReadPositive(const CASN1Element& element, uint32_t* words, uint32_t& count) noexcept
{
    if (element.tag != Asn1Tag::Integer)
        return false;
    const uint8_t* bytes = element.content.GetData();
    uint32_t length = element.content.GetLength();
    // Empty content or a set sign bit is refused. Leading zeros are then stripped, so an all-zero
    // value ends at length 0 and is refused too.
    if (length == 0 || (bytes[0] & 0x80) != 0)
        return false; // zero or negative
    while (length > 0 && *bytes == 0) {
        ++bytes;
        --length;
    }
    // More significant bytes than kMaxKeyBytes would overrun the caller's word arrays.
    if (length == 0 || length > CRSAPublicKey::kMaxKeyBytes)
        return false;
    count = BytesToWords(bytes, length, words);
    return true;
}

// count 2 with words[1] = 1 gives 33; count 0 gives 0.
uint32_t BitLength(const uint32_t* words, uint32_t count) noexcept
{
    return count == 0 ? 0
                      : 32 * (count - 1) + static_cast<uint32_t>(std::bit_width(words[count - 1]));
}

// Words into n limbs (words beyond count read as zero).
void ToLimbs(WideValue& x, const uint32_t* words, uint32_t count, uint32_t n) noexcept
{
    // Limb i takes word 2i as its low half and word 2i+1 as its high half. Every one of the n
    // limbs is written, zero past count.
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t lo = 2 * i < count ? words[2 * i] : 0;
        const uint64_t hi = 2 * i + 1 < count ? words[2 * i + 1] : 0;
        x.limbs[i] = lo | (hi << 32);
    }
}

// Pairs a PKCS#1 v1.5 signature algorithm identifier with the digest its DigestInfo uses.
struct SPkcs1Algorithm {
    const char* oid;
    EDigestAlgorithm digest;
};

// VerifySignature scans this in order. An identifier not listed falls through to the RSASSA-PSS
// check.
constexpr SPkcs1Algorithm kPkcs1Algorithms[] = {
    {Oid::Md2WithRsaEncryption, EDigestAlgorithm::md2},
    {Oid::Md4WithRsaEncryption, EDigestAlgorithm::md4},
    {Oid::Md5WithRsaEncryption, EDigestAlgorithm::md5},
    {Oid::Sha1WithRsaEncryption, EDigestAlgorithm::sha1},
    {Oid::Sha224WithRsaEncryption, EDigestAlgorithm::sha224},
    {Oid::Sha256WithRsaEncryption, EDigestAlgorithm::sha256},
    {Oid::Sha384WithRsaEncryption, EDigestAlgorithm::sha384},
    {Oid::Sha512WithRsaEncryption, EDigestAlgorithm::sha512},
};

} // namespace

// Wipes the key words, the R^2 residue, the bit length and both word counts.
CRSAPublicKey::~CRSAPublicKey()
{
    SecureZero(modulus_, sizeof modulus_);
    SecureZero(exponent_, sizeof exponent_);
    SecureZero(rSquared_, sizeof rSquared_);
    SecureZero(&bits_, sizeof bits_);
    SecureZero(&modulusWords_, sizeof modulusWords_);
    SecureZero(&exponentWords_, sizeof exponentWords_);
}

// Needs a SEQUENCE of two positive INTEGERs, n and e. n must be odd, as Montgomery reduction
// requires, and e must be below n. Members are written only after every check, so a failed import
// leaves the old key intact.
EPKResult CRSAPublicKey::Import(const CBuffer& key)
{
    CASN1Element sequence;
    CASN1Element children[2];
    if (!sequence.Decode(key) || sequence.tag != Asn1Tag::Sequence ||
        !ReadChildren(sequence, children))
        return pkInvalidKey;
    uint32_t n[kMaxKeyWords];
    uint32_t e[kMaxKeyWords];
    uint32_t ln = 0;
    uint32_t le = 0;
    if (!ReadPositive(children[0], n, ln) || !ReadPositive(children[1], e, le) ||
        (n[0] & 1u) == 0 || BigWords::Compare(e, le, n, ln) >= 0)
        return pkInvalidKey;

    // R^2 mod n for R = 2^(64 limbs): 2^(128 limbs) divided by n.
    const uint32_t limbs = (ln + 1) / 2;
    // u is 2^(32 * 4 * limbs), which is R^2. A 2048-bit n gives ln 64, limbs 32 and lu 129, and
    // u[128] = 1 stands for 2^4096.
    const uint32_t lu = 4 * limbs + 1;
    uint32_t u[4 * kWideMontgomeryLimbs + 1] = {};
    uint32_t un[4 * kWideMontgomeryLimbs + 2];
    uint32_t vn[kMaxKeyWords];
    uint32_t residue[kMaxKeyWords + 1] = {};
    u[lu - 1] = 1;
    // The remainder, R^2 mod n, is left in residue. un and vn are working space.
    BigWords::DivMod(nullptr, residue, u, lu, n, ln, un, vn);

    bits_ = BitLength(n, ln);
    modulusWords_ = ln;
    exponentWords_ = le;
    // Clearing first makes words above the new key's length read as zero later.
    std::memset(modulus_, 0, sizeof modulus_);
    std::memset(exponent_, 0, sizeof exponent_);
    std::memset(rSquared_, 0, sizeof rSquared_);
    std::memcpy(modulus_, n, ln * sizeof(uint32_t));
    std::memcpy(exponent_, e, le * sizeof(uint32_t));
    // Residue words are paired into 64-bit limbs in the same low/high order as ToLimbs.
    for (uint32_t i = 0; i < limbs; ++i)
        rSquared_[i] = residue[2 * i] | (static_cast<uint64_t>(residue[2 * i + 1]) << 32);
    hasKey_ = true;
    return pkOK;
}

// Computes x^e mod n into exactly k big-endian bytes, with leading zeros. Returns false without a
// key, for input longer than k bytes, or when x is not below n.
bool CRSAPublicKey::PublicOperation(const uint8_t* x, uint32_t length, uint8_t* out) const noexcept
{
    const uint32_t k = GetByteLength();
    if (!hasKey_ || length > k)
        return false;
    uint32_t words[kMaxKeyWords];
    const uint32_t lx = BytesToWords(x, length, words);
    if (BigWords::Compare(words, lx, modulus_, modulusWords_) >= 0)
        return false;

    CWideMontgomery mont(modulus_, modulusWords_);
    const uint32_t n = mont.Limbs();
    WideValue base;
    WideValue acc;
    WideValue rr;
    ToLimbs(base, words, lx, n);
    for (uint32_t i = 0; i < n; ++i)
        rr.limbs[i] = rSquared_[i];
    // Montgomery products divide by R, so multiplying s by R^2 mod n yields s in Montgomery form.
    mont.Multiply(base, base, rr); // s R mod n
    // acc starts at s, which accounts for the exponent's top bit, so both loops begin at bit eBits
    // - 2.
    acc = base;

    const uint32_t eBits = BitLength(exponent_, exponentWords_);
    auto bit = [this](int64_t i) noexcept { return ((exponent_[i / 32] >> (i % 32)) & 1u) != 0; };
    // Exponents up to 64 bits use plain square-and-multiply. e = 65537 (17 bits) costs 16
    // squarings and one multiplication, at bit 0.
    if (eBits <= 64) {
        for (int64_t i = static_cast<int64_t>(eBits) - 2; i >= 0; --i) {
            mont.Square(acc, acc);
            if (bit(i))
                mont.Multiply(acc, acc, base);
        }
    } else {
        // Sliding window of width 4 over the odd powers s, s^3, ..., s^15.
        WideValue powers[8];
        WideValue square;
        // powers[j] holds s^(2j + 1) in Montgomery form, each one the previous times s^2.
        powers[0] = base;
        mont.Square(square, base);
        for (int j = 1; j < 8; ++j)
            mont.Multiply(powers[j], powers[j - 1], square);
        int64_t i = static_cast<int64_t>(eBits) - 2;
        while (i >= 0) {
            if (!bit(i)) {
                mont.Square(acc, acc);
                --i;
                continue;
            }
            // A window spans at most four bits ending at set bit i. low moves up onto a set bit,
            // so the window is odd and powers[window / 2] is s^window; bits 1011 give 11 and
            // powers[5].
            int64_t low = i >= 3 ? i - 3 : 0;
            while (!bit(low))
                ++low;
            uint32_t window = 0;
            // One squaring per window bit shifts acc by the window width before the multiplication
            // adds the window.
            for (int64_t j = i; j >= low; --j) {
                window = (window << 1) | (bit(j) ? 1u : 0u);
                mont.Square(acc, acc);
            }
            mont.Multiply(acc, acc, powers[window / 2]);
            i = low - 1;
        }
    }
    // Leaves Montgomery form, giving s^e mod n as a plain value.
    mont.FromMontgomery(acc, acc);

    // Limbs are little-endian, so position picks limb position / 8. For k = 256, the first output
    // byte is the top byte of limb 31.
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t position = k - 1 - i; // byte significance
        out[i] = static_cast<uint8_t>(acc.limbs[position / 8] >> (8 * (position % 8)));
    }
    return true;
}

// Returns pkNoKey, pkDataTooLong for a signature longer than the modulus, or pkDecodeError when
// the value is not below n.
EPKResult CRSAPublicKey::Open(const void* signature, uint32_t signatureLength,
                              uint8_t* block) const noexcept
{
    if (!hasKey_)
        return pkNoKey;
    if (signatureLength > GetByteLength())
        return pkDataTooLong;
    if (!PublicOperation(static_cast<const uint8_t*>(signature), signatureLength, block))
        return pkDecodeError;
    return pkOK;
}

// Requires the layout 00 01 FF.. 00, then compares everything after the separator with expected,
// the whole DigestInfo. The block is wiped whatever the result.
EPKResult CRSAPublicKey::VerifyPkcs1(const void* expected, uint32_t length, const void* signature,
                                     uint32_t signatureLength) const noexcept
{
    uint8_t block[kMaxKeyBytes];
    const EPKResult opened = Open(signature, signatureLength, block);
    if (opened != pkOK)
        return opened;
    const uint32_t k = GetByteLength();
    // i stops at the first byte that is not FF. i >= 10 below demands at least eight FF bytes, at
    // indices 2 to 9, followed by 00.
    uint32_t i = 2;
    while (i < k && block[i] == 0xFF)
        ++i;
    EPKResult result = pkOK;
    if (k < 11 || block[0] != 0x00 || block[1] != 0x01 || i >= k || block[i] != 0x00 || i < 10) {
        result = pkDecodeError;
    } else {
        // For k = 256 with the separator at index 204, 51 content bytes remain.
        const uint32_t contentLength = k - i - 1;
        if (contentLength != length ||
            (length > 0 && std::memcmp(block + i + 1, expected, length) != 0))
            result = pkBadSignature;
    }
    SecureZero(block, k);
    return result;
}

EPKResult CRSAPublicKey::VerifyPss(const SRsaPssParameters& parameters, const uint8_t* mHash,
                                   const void* signature, uint32_t signatureLength) const noexcept
{
    uint8_t block[kMaxKeyBytes];
    const EPKResult opened = Open(signature, signatureLength, block);
    if (opened != pkOK)
        return opened;
    const uint32_t k = GetByteLength();
    const uint32_t emBits = bits_ - 1;
    // A 2048-bit n gives emBits 2047 and emLength 256, equal to k. A 2049-bit n gives emBits 2048
    // and emLength 256, k - 1, so block[0] must be zero and is skipped.
    const uint32_t emLength = (emBits + 7) / 8; // k or k - 1
    EPKResult result = pkDecodeError;
    if (emLength == k || block[0] == 0)
        result = EmsaPssVerify(parameters, mHash, block + (k - emLength), emLength, emBits);
    SecureZero(block, k);
    return result;
}

// PKCS#1 identifiers take absent or NULL parameters. RSASSA-PSS needs parameters that
// ReadRsaPssParameters accepts, and any other identifier is pkInvalidParameters. digest is set
// once the algorithm is recognized, before the outcome is known.
EPKResult CRSAPublicKey::VerifySignature(const CAlgorithmIdentifier& signatureAlgorithm,
                                         const void* data, uint32_t length, const void* signature,
                                         uint32_t signatureLength, EDigestAlgorithm& digest) const
{
    if (!signatureAlgorithm.valid)
        return pkInvalidParameters;
    uint8_t hash[kMaxDigestSize];
    for (const SPkcs1Algorithm& algorithm : kPkcs1Algorithms) {
        if (!signatureAlgorithm.algorithm.EqualsString(algorithm.oid))
            continue;
        digest = algorithm.digest;
        const CASN1Element& parameters = signatureAlgorithm.parameters;
        if (signatureAlgorithm.hasParameters &&
            (parameters.tag != Asn1Tag::Null || parameters.content.GetLength() != 0))
            return pkInvalidParameters;
        const uint32_t size = DigestAlgorithmSize(algorithm.digest);
        ComputeDigest(algorithm.digest, data, length, hash);
        CBuffer info;
        // The expected content is the encoded DigestInfo of the computed digest, compared whole by
        // VerifyPkcs1.
        BuildDigestInfo(DigestAlgorithmOid(algorithm.digest), hash, size).Encode(info);
        SecureZero(hash, sizeof hash);
        return VerifyPkcs1(info.GetData(), info.GetLength(), signature, signatureLength);
    }
    if (!signatureAlgorithm.algorithm.EqualsString(Oid::RsassaPss))
        return pkInvalidParameters;
    SRsaPssParameters parameters;
    if (!signatureAlgorithm.hasParameters ||
        !ReadRsaPssParameters(signatureAlgorithm.parameters, parameters))
        return pkInvalidParameters;
    digest = parameters.hash;
    // The message is hashed with the PSS hash, and EmsaPssVerify builds H' from this digest.
    ComputeDigest(parameters.hash, data, length, hash);
    const EPKResult result = VerifyPss(parameters, hash, signature, signatureLength);
    SecureZero(hash, sizeof hash);
    return result;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
