// CBigInteger; see include/quillet/big_integer.h.
#include "quillet/big_integer.h"

#include "platform/secure_zero.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

// Two's complement negation of n big-endian bytes in place.
void NegateBytes(uint8_t* bytes, uint32_t n) noexcept
{
    uint32_t carry = 1;
    for (uint32_t i = n; i-- > 0;) {
        const uint32_t v = static_cast<uint8_t>(~bytes[i]) + carry;
        bytes[i] = static_cast<uint8_t>(v);
        carry = v >> 8;
    }
}

bool IsPowerOfTwo(const CBigNumber& x) noexcept
{
    const uint32_t length = x.GetWordCount();
    if (length == 0)
        return false;
    for (uint32_t i = 0; i + 1 < length; ++i) {
        if (x.GetWord(i) != 0)
            return false;
    }
    const uint32_t top = x.GetWord(length - 1);
    return (top & (top - 1)) == 0;
}

} // namespace

CBigInteger::CBigInteger(int32_t v) noexcept
{
    if (v == 0)
        return;
    sign = v > 0 ? 1 : -1;
    const uint32_t absolute = v > 0 ? static_cast<uint32_t>(v) : 0u - static_cast<uint32_t>(v);
    magnitude.FromUInt32(absolute);
}

CBigInteger::CBigInteger(const CBigNumber& value, int32_t signValue) noexcept
{
    Set(value, signValue);
}

void CBigInteger::Set(const CBigNumber& value, int32_t signValue) noexcept
{
    magnitude = value;
    if (signValue == 0 || magnitude.IsZero()) {
        sign = 0;
        magnitude.Wipe();
        return;
    }
    sign = signValue > 0 ? 1 : -1;
}

bool CBigInteger::ReadInteger(const CASN1Element& element) noexcept
{
    if (element.tag != Asn1Tag::Integer)
        return false;
    const uint32_t n = element.content.GetLength();
    const uint8_t* data = element.content.GetData();
    if (n == 0) {
        sign = 0;
        magnitude.Wipe();
        return true;
    }
    CBigNumber value;
    int32_t valueSign;
    if ((data[0] & 0x80) != 0) {
        if (n > kMaxNegativeContent)
            return false;
        // |value| = 2^(8n) - content: the two's complement of the bytes.
        uint8_t bytes[kMaxNegativeContent];
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = data[i];
        NegateBytes(bytes, n);
        // n is within the capacity: checked above.
        (void)value.FromBytes(bytes, n);
        SecureZero(bytes, n);
        valueSign = -1;
    } else {
        if (n > kMaxPositiveContent)
            return false;
        // n is within the capacity: checked above.
        (void)value.FromBytes(data, n);
        valueSign = value.IsZero() ? 0 : 1;
    }
    magnitude = value;
    sign = valueSign;
    return true;
}

CASN1Element CBigInteger::WriteInteger() const
{
    // One byte more than a full number, for the sign byte.
    uint8_t bytes[CBigNumber::kMaxBytes + 1];
    uint32_t n;
    if (sign == 0 || magnitude.IsZero()) {
        bytes[0] = 0;
        n = 1;
    } else if (sign > 0) {
        n = magnitude.GetBitLength() / 8 + 1;
        magnitude.ToBytes(bytes, n);
    } else {
        // The shortest n with |value| <= 2^(8n - 1).
        const uint32_t bits = magnitude.GetBitLength();
        n = (bits + 7) / 8;
        if (bits % 8 == 0 && !IsPowerOfTwo(magnitude))
            ++n;
        magnitude.ToBytes(bytes, n);
        NegateBytes(bytes, n);
    }
    // The element copies the bytes; wipe the stack copy on every path,
    // including a failed allocation.
    struct Wiper {
        uint8_t* p;
        uint32_t n;
        ~Wiper() { SecureZero(p, n); }
    } wiper{bytes, n};
    return CASN1Element(Asn1Tag::Integer, bytes, n);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
