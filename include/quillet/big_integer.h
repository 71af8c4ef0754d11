// CBigInteger: a signed integer (sign and CBigNumber magnitude), the value
// of an ASN.1 INTEGER element. Its magnitude is wiped on destruction like
// every CBigNumber.
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/big_number.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

// Stores v as 4 bytes at dest, most significant first.
inline void StoreUInt32BigEndian(uint8_t* dest, uint32_t v) noexcept
{
    dest[0] = static_cast<uint8_t>(v >> 24);
    dest[1] = static_cast<uint8_t>(v >> 16);
    dest[2] = static_cast<uint8_t>(v >> 8);
    dest[3] = static_cast<uint8_t>(v);
}

class CBigInteger {
public:
    // The largest INTEGER contents ReadInteger accepts: 512 bytes for a
    // non-negative value (4096 bits), 511 for a negative one (4095 bits).
    static constexpr uint32_t kMaxPositiveContent = 512;
    static constexpr uint32_t kMaxNegativeContent = 511;

    // Zero.
    CBigInteger() noexcept = default;
    // Sign of v and magnitude |v|; 0 gives sign 0.
    CBigInteger(int32_t v) noexcept; // NOLINT(google-explicit-constructor)
    // See Set.
    CBigInteger(const CBigNumber& magnitude, int32_t signValue) noexcept;
    CBigInteger(const CBigInteger& other) noexcept = default;
    CBigInteger& operator=(const CBigInteger& other) noexcept = default;
    ~CBigInteger() = default; // the magnitude wipes itself

    // sign 0 or a zero magnitude gives zero; otherwise sign +1 for a
    // positive signValue and -1 for a negative one.
    void Set(const CBigNumber& magnitude, int32_t signValue) noexcept;

    // Reads an INTEGER element (tag exactly 0x02), two's complement,
    // non-minimal encodings accepted, empty content read as zero. Contents
    // longer than kMaxPositiveContent / kMaxNegativeContent bytes and other
    // tags give false; on false this integer is unchanged.
    [[nodiscard]] bool ReadInteger(const CASN1Element& element) noexcept;
    // The INTEGER element of this value in minimal two's complement.
    CASN1Element WriteInteger() const;

    [[nodiscard]] bool IsPositive() const noexcept { return sign > 0; }
    [[nodiscard]] bool IsNegative() const noexcept { return sign < 0; }
    [[nodiscard]] bool IsZero() const noexcept { return sign == 0; }

    // -1, 0 or +1; 0 exactly when the magnitude is zero.
    int32_t sign = 0;
    CBigNumber magnitude;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
