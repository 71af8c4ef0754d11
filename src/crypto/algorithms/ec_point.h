// Points of the short Weierstrass curves y^2 = x^3 - 3x + b over a prime
// field (the NIST P curves), in Jacobian coordinates: (X, Y, Z) stands for
// the affine point (X / Z^2, Y / Z^3), and Z = 0 for the point at infinity.
// Coordinates are kept in Montgomery form modulo p.
//
// The additions handle every case: either operand at infinity, equal
// operands (a doubling) and opposite operands (infinity). The curves here
// have prime order, so no finite point has Y = 0 and the doubling needs no
// case of its own.
#pragma once

#include "crypto/algorithms/ec_field.h"

namespace Kestrav::Platform::Security::Crypto::Quillet::Ec {

template <unsigned N>
struct SCurve {
    SModulus<N> p;
    SModulus<N> n; // the group order
    SNumber<N> b;  // Montgomery form
    SNumber<N> gx; // the generator, Montgomery form
    SNumber<N> gy;
    unsigned bytes; // octets of a coordinate and of a scalar (8 N)
};

template <unsigned N>
struct SAffine {
    SNumber<N> x, y;
};

template <unsigned N>
struct SJacobian {
    SNumber<N> x, y, z;
};

template <unsigned N>
bool IsInfinity(const SJacobian<N>& a) noexcept
{
    return IsZero(a.z);
}

// x^3 - 3x + b for a Montgomery-form x.
template <unsigned N>
SNumber<N> CurveRight(const SCurve<N>& c, const SNumber<N>& x) noexcept
{
    const SNumber<N>& m = c.p.m;
    const SNumber<N> x2 = MontSqr(x, c.p);
    // (x^2 - 3) x + b
    const SNumber<N> three = ModAdd(ModAdd(c.p.one, c.p.one, m), c.p.one, m);
    return ModAdd(MontMul(ModSub(x2, three, m), x, c.p), c.b, m);
}

// y^2 == x^3 - 3x + b for Montgomery-form coordinates.
template <unsigned N>
bool IsOnCurve(const SCurve<N>& c, const SAffine<N>& a) noexcept
{
    return Equal(MontSqr(a.y, c.p), CurveRight(c, a.x));
}

// 2a (dbl-2001-b, a = -3).
template <unsigned N>
SJacobian<N> Double(const SCurve<N>& c, const SJacobian<N>& a) noexcept
{
    const SModulus<N>& p = c.p;
    const SNumber<N>& m = p.m;
    const SNumber<N> delta = MontSqr(a.z, p);
    const SNumber<N> gamma = MontSqr(a.y, p);
    const SNumber<N> beta = MontMul(a.x, gamma, p);
    SNumber<N> alpha = MontMul(ModSub(a.x, delta, m), ModAdd(a.x, delta, m), p);
    alpha = ModAdd(ModAdd(alpha, alpha, m), alpha, m);
    SJacobian<N> r;
    const SNumber<N> beta2 = ModAdd(beta, beta, m);
    const SNumber<N> beta4 = ModAdd(beta2, beta2, m);
    const SNumber<N> beta8 = ModAdd(beta4, beta4, m);
    r.x = ModSub(MontSqr(alpha, p), beta8, m);
    // Z3 = (Y + Z)^2 - gamma - delta: 0 again when Z is 0.
    r.z = ModSub(ModSub(MontSqr(ModAdd(a.y, a.z, m), p), gamma, m), delta, m);
    SNumber<N> gamma2 = MontSqr(gamma, p);
    gamma2 = ModAdd(gamma2, gamma2, m);
    gamma2 = ModAdd(gamma2, gamma2, m);
    gamma2 = ModAdd(gamma2, gamma2, m);
    r.y = ModSub(MontMul(alpha, ModSub(beta4, r.x, m), p), gamma2, m);
    return r;
}

// a + b with b affine (madd-2007-bl).
template <unsigned N>
SJacobian<N> AddMixed(const SCurve<N>& c, const SJacobian<N>& a, const SAffine<N>& b) noexcept
{
    const SModulus<N>& p = c.p;
    const SNumber<N>& m = p.m;
    if (IsInfinity(a))
        return {b.x, b.y, p.one};
    const SNumber<N> z1z1 = MontSqr(a.z, p);
    const SNumber<N> u2 = MontMul(b.x, z1z1, p);
    const SNumber<N> s2 = MontMul(b.y, MontMul(a.z, z1z1, p), p);
    const SNumber<N> h = ModSub(u2, a.x, m);
    SNumber<N> rr = ModSub(s2, a.y, m);
    if (IsZero(h)) {
        if (IsZero(rr))
            return Double(c, a);
        return {p.one, p.one, SNumber<N>{}};
    }
    rr = ModAdd(rr, rr, m);
    const SNumber<N> hh = MontSqr(h, p);
    SNumber<N> i = ModAdd(hh, hh, m);
    i = ModAdd(i, i, m);
    const SNumber<N> j = MontMul(h, i, p);
    const SNumber<N> v = MontMul(a.x, i, p);
    SJacobian<N> r;
    r.x = ModSub(ModSub(MontSqr(rr, p), j, m), ModAdd(v, v, m), m);
    const SNumber<N> y1j = MontMul(a.y, j, p);
    r.y = ModSub(MontMul(rr, ModSub(v, r.x, m), p), ModAdd(y1j, y1j, m), m);
    r.z = ModSub(ModSub(MontSqr(ModAdd(a.z, h, m), p), z1z1, m), hh, m);
    return r;
}

// a + b (add-2007-bl).
template <unsigned N>
SJacobian<N> Add(const SCurve<N>& c, const SJacobian<N>& a, const SJacobian<N>& b) noexcept
{
    const SModulus<N>& p = c.p;
    const SNumber<N>& m = p.m;
    if (IsInfinity(a))
        return b;
    if (IsInfinity(b))
        return a;
    const SNumber<N> z1z1 = MontSqr(a.z, p);
    const SNumber<N> z2z2 = MontSqr(b.z, p);
    const SNumber<N> u1 = MontMul(a.x, z2z2, p);
    const SNumber<N> u2 = MontMul(b.x, z1z1, p);
    const SNumber<N> s1 = MontMul(a.y, MontMul(b.z, z2z2, p), p);
    const SNumber<N> s2 = MontMul(b.y, MontMul(a.z, z1z1, p), p);
    const SNumber<N> h = ModSub(u2, u1, m);
    SNumber<N> rr = ModSub(s2, s1, m);
    if (IsZero(h)) {
        if (IsZero(rr))
            return Double(c, a);
        return {p.one, p.one, SNumber<N>{}};
    }
    rr = ModAdd(rr, rr, m);
    const SNumber<N> h2 = ModAdd(h, h, m);
    const SNumber<N> i = MontSqr(h2, p);
    const SNumber<N> j = MontMul(h, i, p);
    const SNumber<N> v = MontMul(u1, i, p);
    SJacobian<N> r;
    r.x = ModSub(ModSub(MontSqr(rr, p), j, m), ModAdd(v, v, m), m);
    const SNumber<N> s1j = MontMul(s1, j, p);
    r.y = ModSub(MontMul(rr, ModSub(v, r.x, m), p), ModAdd(s1j, s1j, m), m);
    const SNumber<N> zz = ModSub(ModSub(MontSqr(ModAdd(a.z, b.z, m), p), z1z1, m), z2z2, m);
    r.z = MontMul(zz, h, p);
    return r;
}

template <unsigned N>
SAffine<N> Negate(const SCurve<N>& c, const SAffine<N>& a) noexcept
{
    return {a.x, ModNeg(a.y, c.p.m)};
}

template <unsigned N>
SJacobian<N> Negate(const SCurve<N>& c, const SJacobian<N>& a) noexcept
{
    return {a.x, ModNeg(a.y, c.p.m), a.z};
}

// The affine form of a finite point (one inversion by Fermat).
template <unsigned N>
SAffine<N> ToAffine(const SCurve<N>& c, const SJacobian<N>& a) noexcept
{
    SNumber<N> exponent = c.p.m;
    exponent.v[0] -= 2; // p is odd and far above 2: no borrow
    const SNumber<N> zInv = MontPow(a.z, exponent, c.p);
    const SNumber<N> zInv2 = MontSqr(zInv, c.p);
    return {MontMul(a.x, zInv2, c.p), MontMul(a.y, MontMul(zInv2, zInv, c.p), c.p)};
}

// The width-w non-adjacent form of k (below 2^(64 N)): digits[i] is 0 or an
// odd number in (-2^(w-1), 2^(w-1)), k = sum digits[i] 2^i. digits holds
// 64 N + 1 entries; returns the number of digits up to the highest non-zero
// one.
template <unsigned N>
unsigned Wnaf(SNumber<N> k, unsigned w, int8_t* digits) noexcept
{
    const unsigned count = 64 * N + 1;
    for (unsigned i = 0; i < count; ++i)
        digits[i] = 0;
    uint64_t high = 0; // the bit above k's top limb (after adding back)
    unsigned length = 0;
    const uint64_t window = uint64_t{1} << w;
    for (unsigned i = 0; i < count && (!IsZero(k) || high != 0); ++i) {
        if ((k.v[0] & 1) != 0) {
            auto d = static_cast<int64_t>(k.v[0] & (window - 1));
            if (d >= static_cast<int64_t>(window / 2))
                d -= static_cast<int64_t>(window);
            digits[i] = static_cast<int8_t>(d);
            length = i + 1;
            SNumber<N> small;
            if (d > 0) {
                small.v[0] = static_cast<uint64_t>(d);
                high -= SubWords(k, k, small);
            } else {
                small.v[0] = static_cast<uint64_t>(-d);
                high += AddWords(k, k, small);
            }
        }
        for (unsigned j = 0; j + 1 < N; ++j)
            k.v[j] = (k.v[j] >> 1) | (k.v[j + 1] << 63);
        k.v[N - 1] = (k.v[N - 1] >> 1) | (high << 63);
        high >>= 1;
    }
    return length;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet::Ec
