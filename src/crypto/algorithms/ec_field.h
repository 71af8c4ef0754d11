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
#include <type_traits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLET_EC_CARRY_INTRINSICS 1
#include <x86intrin.h>
#endif

namespace Kestrav::Platform::Security::Crypto::Quillet::Ec {

__extension__ typedef unsigned __int128 UInt128;

// out = a + b + carry; returns the carry out. On x86-64 the carry
// intrinsics keep the chain in the flags (GCC turns the 128-bit form into
// spills); the portable form serves everywhere else and in constant
// evaluation.
constexpr uint8_t AddCarry(uint8_t carry, uint64_t a, uint64_t b, uint64_t& out) noexcept
{
#if QUILLET_EC_CARRY_INTRINSICS
    if (!std::is_constant_evaluated()) {
        unsigned long long sum = 0;
        carry = _addcarry_u64(carry, a, b, &sum);
        out = sum;
        return carry;
    }
#endif
    const UInt128 sum = static_cast<UInt128>(a) + b + carry;
    out = static_cast<uint64_t>(sum);
    return static_cast<uint8_t>(sum >> 64);
}

// out = a - b - borrow; returns the borrow out.
constexpr uint8_t SubBorrow(uint8_t borrow, uint64_t a, uint64_t b, uint64_t& out) noexcept
{
#if QUILLET_EC_CARRY_INTRINSICS
    if (!std::is_constant_evaluated()) {
        unsigned long long difference = 0;
        borrow = _subborrow_u64(borrow, a, b, &difference);
        out = difference;
        return borrow;
    }
#endif
    const UInt128 difference = static_cast<UInt128>(a) - b - borrow;
    out = static_cast<uint64_t>(difference);
    return static_cast<uint8_t>((difference >> 64) & 1);
}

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
    uint8_t carry = 0;
    for (unsigned i = 0; i < N; ++i)
        carry = AddCarry(carry, a.v[i], b.v[i], r.v[i]);
    return carry;
}

// r = a - b; returns the borrow out (0 or 1).
template <unsigned N>
constexpr uint64_t SubWords(SNumber<N>& r, const SNumber<N>& a, const SNumber<N>& b) noexcept
{
    uint8_t borrow = 0;
    for (unsigned i = 0; i < N; ++i)
        borrow = SubBorrow(borrow, a.v[i], b.v[i], r.v[i]);
    return borrow;
}

// x y + add + carry (below 2^128): the low word into out, the high word
// returned.
constexpr uint64_t MulAddWord(uint64_t x, uint64_t y, uint64_t add, uint64_t carry,
                              uint64_t& out) noexcept
{
    const UInt128 product = static_cast<UInt128>(x) * y;
    uint64_t low = static_cast<uint64_t>(product);
    auto high = static_cast<uint64_t>(product >> 64);
    high += AddCarry(0, low, add, low);
    high += AddCarry(0, low, carry, low);
    out = low;
    return high;
}

// A modulus and its Montgomery constants, all computed from m.
template <unsigned N>
struct SModulus {
    SNumber<N> m;
    uint64_t mInv = 0; // -m^-1 mod 2^64
    SNumber<N> one;    // R mod m (1 in Montgomery form)
    SNumber<N> r2;     // R^2 mod m (converts into Montgomery form)
    bool p256 = false; // m is P-256's prime: MontMul takes the special form
};

// P-256's prime 2^256 - 2^224 + 2^192 + 2^96 - 1, whose limbs -1, 2^32 - 1,
// 0 and 2^64 - 2^32 + 1 make its Montgomery reduction cheap: -p^-1 mod 2^64
// is 1, so each step's multiple q is the low word itself, and q p is a few
// shifts and subtractions.
inline constexpr uint64_t kP256Limbs[4] = {0xffffffffffffffffu, 0x00000000ffffffffu, 0,
                                           0xffffffff00000001u};

// (a + b) mod m for a, b below m.
template <unsigned N>
constexpr SNumber<N> ModAdd(const SNumber<N>& a, const SNumber<N>& b, const SNumber<N>& m) noexcept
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
constexpr SNumber<N> ModSub(const SNumber<N>& a, const SNumber<N>& b, const SNumber<N>& m) noexcept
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
    if constexpr (N == 4) {
        mod.p256 = m.v[0] == kP256Limbs[0] && m.v[1] == kP256Limbs[1] && m.v[2] == kP256Limbs[2] &&
            m.v[3] == kP256Limbs[3];
    }
    return mod;
}

// (c2 c1 c0) += x y: one column step of a product scanned by columns.
constexpr void MulAdd(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t x, uint64_t y) noexcept
{
    const UInt128 product = static_cast<UInt128>(x) * y;
    uint8_t carry = AddCarry(0, c0, static_cast<uint64_t>(product), c0);
    carry = AddCarry(carry, c1, static_cast<uint64_t>(product >> 64), c1);
    c2 += carry;
}

// (c2 c1 c0) += 2 x y.
constexpr void MulAdd2(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t x, uint64_t y) noexcept
{
    const UInt128 product = static_cast<UInt128>(x) * y;
    const auto low = static_cast<uint64_t>(product);
    const auto high = static_cast<uint64_t>(product >> 64);
    for (int k = 0; k < 2; ++k) {
        uint8_t carry = AddCarry(0, c0, low, c0);
        carry = AddCarry(carry, c1, high, c1);
        c2 += carry;
    }
}

// The Montgomery reduction of the product t0..t7 (below p^2) for P-256.
// The low half alone is reduced a word at a time, (r + q p) / 2^64 with
// q = r0, which stays within four words (r < 2^192 + p throughout); the
// high half is added at the end and one subtraction of p finishes. The
// prime's limbs turn q p into shifts and subtractions.
constexpr SNumber<4> ReduceP256(uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4,
                                uint64_t t5, uint64_t t6, uint64_t t7) noexcept
{
    uint64_t r0 = t0, r1 = t1, r2 = t2, r3 = t3;
    for (int step = 0; step < 4; ++step) {
        const uint64_t q = r0;
        // r + q p, shifted down a word. r0 + q p0 = q 2^64 carries q into
        // the next word, where q p1 + q = q 2^32; and q p3 =
        // q 2^64 - q 2^32 + q = high:low below. No multiplication.
        uint64_t low = 0;
        const uint8_t under = SubBorrow(0, q, q << 32, low);
        const uint64_t high = q - (q >> 32) - under;
        uint8_t carry = AddCarry(0, r1, q << 32, r0);
        carry = AddCarry(carry, r2, q >> 32, r1);
        carry = AddCarry(carry, r3, low, r2);
        r3 = high + carry;
    }
    SNumber<4> r;
    uint8_t carry = AddCarry(0, r0, t4, r.v[0]);
    carry = AddCarry(carry, r1, t5, r.v[1]);
    carry = AddCarry(carry, r2, t6, r.v[2]);
    carry = AddCarry(carry, r3, t7, r.v[3]);
    // r < 2p.
    SNumber<4> reduced;
    uint8_t borrow = SubBorrow(0, r.v[0], kP256Limbs[0], reduced.v[0]);
    borrow = SubBorrow(borrow, r.v[1], kP256Limbs[1], reduced.v[1]);
    borrow = SubBorrow(borrow, r.v[2], kP256Limbs[2], reduced.v[2]);
    borrow = SubBorrow(borrow, r.v[3], kP256Limbs[3], reduced.v[3]);
    return (carry != 0 || borrow == 0) ? reduced : r;
}

constexpr SNumber<4> MontMulP256(const SNumber<4>& a, const SNumber<4>& b) noexcept
{
    const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3];
    const uint64_t b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3];
    uint64_t c0 = 0, c1 = 0, c2 = 0;
    MulAdd(c0, c1, c2, a0, b0);
    const uint64_t t0 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd(c0, c1, c2, a0, b1);
    MulAdd(c0, c1, c2, a1, b0);
    const uint64_t t1 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd(c0, c1, c2, a0, b2);
    MulAdd(c0, c1, c2, a1, b1);
    MulAdd(c0, c1, c2, a2, b0);
    const uint64_t t2 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd(c0, c1, c2, a0, b3);
    MulAdd(c0, c1, c2, a1, b2);
    MulAdd(c0, c1, c2, a2, b1);
    MulAdd(c0, c1, c2, a3, b0);
    const uint64_t t3 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd(c0, c1, c2, a1, b3);
    MulAdd(c0, c1, c2, a2, b2);
    MulAdd(c0, c1, c2, a3, b1);
    const uint64_t t4 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd(c0, c1, c2, a2, b3);
    MulAdd(c0, c1, c2, a3, b2);
    const uint64_t t5 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd(c0, c1, c2, a3, b3);
    return ReduceP256(t0, t1, t2, t3, t4, t5, c0, c1);
}

// Each cross product once, doubled.
constexpr SNumber<4> MontSqrP256(const SNumber<4>& a) noexcept
{
    const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3];
    uint64_t c0 = 0, c1 = 0, c2 = 0;
    MulAdd(c0, c1, c2, a0, a0);
    const uint64_t t0 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd2(c0, c1, c2, a0, a1);
    const uint64_t t1 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd2(c0, c1, c2, a0, a2);
    MulAdd(c0, c1, c2, a1, a1);
    const uint64_t t2 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd2(c0, c1, c2, a0, a3);
    MulAdd2(c0, c1, c2, a1, a2);
    const uint64_t t3 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd2(c0, c1, c2, a1, a3);
    MulAdd(c0, c1, c2, a2, a2);
    const uint64_t t4 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd2(c0, c1, c2, a2, a3);
    const uint64_t t5 = c0;
    c0 = c1, c1 = c2, c2 = 0;
    MulAdd(c0, c1, c2, a3, a3);
    return ReduceP256(t0, t1, t2, t3, t4, t5, c0, c1);
}

// a * b / R mod m (coarsely integrated operand scanning).
template <unsigned N>
constexpr SNumber<N> MontMul(const SNumber<N>& a, const SNumber<N>& b,
                             const SModulus<N>& mod) noexcept
{
    if constexpr (N == 4) {
        if (mod.p256)
            return MontMulP256(a, b);
    }
    uint64_t t[N + 2] = {};
    for (unsigned i = 0; i < N; ++i) {
        uint64_t carry = 0;
        for (unsigned j = 0; j < N; ++j)
            carry = MulAddWord(a.v[j], b.v[i], t[j], carry, t[j]);
        uint8_t top = AddCarry(0, t[N], carry, t[N]);
        t[N + 1] = top;

        const uint64_t q = t[0] * mod.mInv;
        uint64_t low = 0;
        carry = MulAddWord(q, mod.m.v[0], t[0], 0, low); // low is 0
        for (unsigned j = 1; j < N; ++j)
            carry = MulAddWord(q, mod.m.v[j], t[j], carry, t[j - 1]);
        top = AddCarry(0, t[N], carry, t[N - 1]);
        t[N] = t[N + 1] + top;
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
    if constexpr (N == 4) {
        if (mod.p256)
            return MontSqrP256(a);
    }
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

// a / 2 mod m for a below the odd m: (a + m) / 2 when a is odd, the
// carry of a + m shifted back in.
template <unsigned N>
constexpr void HalveMod(SNumber<N>& a, const SNumber<N>& m) noexcept
{
    uint64_t top = 0;
    if ((a.v[0] & 1) != 0)
        top = AddWords(a, a, m);
    for (unsigned i = 0; i + 1 < N; ++i)
        a.v[i] = (a.v[i] >> 1) | (a.v[i + 1] << 63);
    a.v[N - 1] = (a.v[N - 1] >> 1) | (top << 63);
}

template <unsigned N>
constexpr void HalveWords(SNumber<N>& a) noexcept
{
    for (unsigned i = 0; i + 1 < N; ++i)
        a.v[i] = (a.v[i] >> 1) | (a.v[i + 1] << 63);
    a.v[N - 1] >>= 1;
}

// a^-1 mod m for a in [1, m - 1] and m an odd prime (0 for a = 0), in
// plain form, by the binary extended Euclidean algorithm (about 2 log2 m
// halvings and log2 m subtractions; the time depends on a, which is
// public here).
// Keeps u x1 = v x2 = ... : x1 a = u, x2 a = v (mod m).
template <unsigned N>
constexpr SNumber<N> ModInverse(const SNumber<N>& a, const SNumber<N>& m) noexcept
{
    if (IsZero(a))
        return a; // no inverse; the loop below would not end
    SNumber<N> u = a, v = m, x1, x2;
    x1.v[0] = 1;
    SNumber<N> one;
    one.v[0] = 1;
    while (!Equal(u, one) && !Equal(v, one)) {
        while ((u.v[0] & 1) == 0) {
            HalveWords(u);
            HalveMod(x1, m);
        }
        while ((v.v[0] & 1) == 0) {
            HalveWords(v);
            HalveMod(x2, m);
        }
        if (!Less(u, v)) {
            SubWords(u, u, v);
            x1 = ModSub(x1, x2, m);
        } else {
            SubWords(v, v, u);
            x2 = ModSub(x2, x1, m);
        }
    }
    return Equal(u, one) ? x1 : x2;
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
