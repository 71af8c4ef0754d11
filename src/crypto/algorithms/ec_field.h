// Fixed-size modular arithmetic for the elliptic-curve code: numbers of N
// 64-bit limbs (little-endian), a modulus m of exactly N limbs with its top
// limb non-zero and m odd, and Montgomery multiplication with R = 2^(64 N).
//
// Every value handed to these functions is fully reduced (below m) and
// every result is fully reduced again, so equal numbers have equal limbs.
// None of this is constant-time: it serves signature verification, where
// every input is public.
#pragma once

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet::Ec {

__extension__ typedef unsigned __int128 UInt128;

template <unsigned N>
struct SNumber {
    uint64_t v[N] = {};
};

template <unsigned N>
constexpr bool IsZero(const SNumber<N>& a) noexcept
{
    uint64_t any = 0;
    for (unsigned i = 0; i < N; ++i)
        any |= a.v[i];
    return any == 0;
}

template <unsigned N>
constexpr bool Equal(const SNumber<N>& a, const SNumber<N>& b) noexcept
{
    uint64_t diff = 0;
    for (unsigned i = 0; i < N; ++i)
        diff |= a.v[i] ^ b.v[i];
    return diff == 0;
}

// a < b as unsigned numbers.
template <unsigned N>
constexpr bool Less(const SNumber<N>& a, const SNumber<N>& b) noexcept
{
    for (unsigned i = N; i-- > 0;) {
        if (a.v[i] != b.v[i])
            return a.v[i] < b.v[i];
    }
    return false;
}

// r = a + b; returns the carry out.
template <unsigned N>
constexpr uint64_t AddWords(SNumber<N>& r, const SNumber<N>& a, const SNumber<N>& b) noexcept
{
    uint64_t carry = 0;
    for (unsigned i = 0; i < N; ++i) {
        const UInt128 t = static_cast<UInt128>(a.v[i]) + b.v[i] + carry;
        r.v[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
    return carry;
}

// r = a - b; returns the borrow out (0 or 1).
template <unsigned N>
constexpr uint64_t SubWords(SNumber<N>& r, const SNumber<N>& a, const SNumber<N>& b) noexcept
{
    uint64_t borrow = 0;
    for (unsigned i = 0; i < N; ++i) {
        const UInt128 t = static_cast<UInt128>(a.v[i]) - b.v[i] - borrow;
        r.v[i] = static_cast<uint64_t>(t);
        borrow = static_cast<uint64_t>(t >> 64) & 1;
    }
    return borrow;
}

// A modulus and its Montgomery constants, all computed from m.
template <unsigned N>
struct SModulus {
    SNumber<N> m;
    uint64_t mInv = 0; // -m^-1 mod 2^64
    SNumber<N> one;    // R mod m (1 in Montgomery form)
    SNumber<N> r2;     // R^2 mod m (converts into Montgomery form)
};

// (a + b) mod m for a, b below m.
template <unsigned N>
constexpr SNumber<N> ModAdd(const SNumber<N>& a, const SNumber<N>& b,
                            const SNumber<N>& m) noexcept
{
    SNumber<N> sum;
    const uint64_t carry = AddWords(sum, a, b);
    SNumber<N> reduced;
    const uint64_t borrow = SubWords(reduced, sum, m);
    // The sum is at least m when it carried out or the subtraction did not
    // borrow.
    return (carry != 0 || borrow == 0) ? reduced : sum;
}

// (a - b) mod m for a, b below m.
template <unsigned N>
constexpr SNumber<N> ModSub(const SNumber<N>& a, const SNumber<N>& b,
                            const SNumber<N>& m) noexcept
{
    SNumber<N> difference;
    if (SubWords(difference, a, b) != 0)
        AddWords(difference, difference, m);
    return difference;
}

// -a mod m for a below m.
template <unsigned N>
constexpr SNumber<N> ModNeg(const SNumber<N>& a, const SNumber<N>& m) noexcept
{
    return ModSub(SNumber<N>{}, a, m);
}

template <unsigned N>
constexpr SModulus<N> MakeModulus(const SNumber<N>& m) noexcept
{
    SModulus<N> mod;
    mod.m = m;
    // Newton's iteration doubles the correct low bits of the inverse each
    // round: 1 -> 2 -> ... -> 64 after six rounds (m odd, so 1 is right
    // to one bit).
    uint64_t inverse = 1;
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - m.v[0] * inverse;
    mod.mInv = 0 - inverse;
    // 2^(64 N) and 2^(128 N) mod m by doubling from 1.
    SNumber<N> x;
    x.v[0] = 1;
    for (unsigned i = 0; i < 64 * N; ++i)
        x = ModAdd(x, x, m);
    mod.one = x;
    for (unsigned i = 0; i < 64 * N; ++i)
        x = ModAdd(x, x, m);
    mod.r2 = x;
    return mod;
}

// a * b / R mod m (coarsely integrated operand scanning).
template <unsigned N>
constexpr SNumber<N> MontMul(const SNumber<N>& a, const SNumber<N>& b,
                             const SModulus<N>& mod) noexcept
{
    uint64_t t[N + 2] = {};
    for (unsigned i = 0; i < N; ++i) {
        uint64_t carry = 0;
        for (unsigned j = 0; j < N; ++j) {
            const UInt128 p = static_cast<UInt128>(a.v[j]) * b.v[i] + t[j] + carry;
            t[j] = static_cast<uint64_t>(p);
            carry = static_cast<uint64_t>(p >> 64);
        }
        UInt128 top = static_cast<UInt128>(t[N]) + carry;
        t[N] = static_cast<uint64_t>(top);
        t[N + 1] = static_cast<uint64_t>(top >> 64);

        const uint64_t q = t[0] * mod.mInv;
        UInt128 p = static_cast<UInt128>(q) * mod.m.v[0] + t[0];
        carry = static_cast<uint64_t>(p >> 64);
        for (unsigned j = 1; j < N; ++j) {
            p = static_cast<UInt128>(q) * mod.m.v[j] + t[j] + carry;
            t[j - 1] = static_cast<uint64_t>(p);
            carry = static_cast<uint64_t>(p >> 64);
        }
        top = static_cast<UInt128>(t[N]) + carry;
        t[N - 1] = static_cast<uint64_t>(top);
        t[N] = t[N + 1] + static_cast<uint64_t>(top >> 64);
    }
    // t < 2m: one conditional subtraction.
    SNumber<N> r;
    for (unsigned i = 0; i < N; ++i)
        r.v[i] = t[i];
    SNumber<N> reduced;
    const uint64_t borrow = SubWords(reduced, r, mod.m);
    return (t[N] != 0 || borrow == 0) ? reduced : r;
}

template <unsigned N>
constexpr SNumber<N> MontSqr(const SNumber<N>& a, const SModulus<N>& mod) noexcept
{
    return MontMul(a, a, mod);
}

template <unsigned N>
constexpr SNumber<N> ToMont(const SNumber<N>& a, const SModulus<N>& mod) noexcept
{
    return MontMul(a, mod.r2, mod);
}

template <unsigned N>
constexpr SNumber<N> FromMont(const SNumber<N>& a, const SModulus<N>& mod) noexcept
{
    SNumber<N> one;
    one.v[0] = 1;
    return MontMul(a, one, mod);
}

// base^exponent in Montgomery form (base in Montgomery form, exponent a
// plain number), with a fixed window of four bits.
template <unsigned N>
SNumber<N> MontPow(const SNumber<N>& base, const SNumber<N>& exponent,
                   const SModulus<N>& mod) noexcept
{
    SNumber<N> table[16];
    table[0] = mod.one;
    for (unsigned i = 1; i < 16; ++i)
        table[i] = MontMul(table[i - 1], base, mod);
    SNumber<N> result = mod.one;
    for (unsigned i = N * 16; i-- > 0;) {
        for (int k = 0; k < 4; ++k)
            result = MontSqr(result, mod);
        const auto nibble = static_cast<unsigned>((exponent.v[i / 16] >> (4 * (i % 16))) & 15);
        if (nibble != 0)
            result = MontMul(result, table[nibble], mod);
    }
    return result;
}

// Big-endian bytes of exactly 8 N octets into a number.
template <unsigned N>
constexpr SNumber<N> FromBytes(const uint8_t* bytes) noexcept
{
    SNumber<N> r;
    for (unsigned i = 0; i < 8 * N; ++i) {
        const unsigned limb = (8 * N - 1 - i) / 8;
        r.v[limb] = (r.v[limb] << 8) | bytes[i];
    }
    return r;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet::Ec
