// CRSABase::GenerateKeyPair: RSA keys with e = 65537 from strong primes;
// see include/quillet/rsa_base.h.
//
// Each prime p of b bits is built on two auxiliary primes p1, p2 of about
// 104 bits so that p - 1 has the factor p1 and p + 1 the factor p2: from a
// random b-bit start Xp (top two bits set, so that the product of two such
// primes has exactly the requested length), the search walks the odd
// numbers Y = 1 mod p1, Y = -1 mod p2 upward in steps of 2 p1 p2.
//
// Order of draws from the generator for one key: ceil(b/8) bytes of Xp for
// p, 13 bytes for p1 and 13 for p2; then the same three draws for q. Two
// generators seeded alike therefore give the same key.
#include "quillet/rsa_base.h"

#include "platform/secure_zero.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

constexpr uint32_t kAuxiliaryBytes = 13; // 104 bits

// bytes big-endian from the generator; the buffer is wiped. False, with out
// unchanged, when the generator cannot draw.
bool RandomNumber(IRandomGenerator& generator, uint32_t byteCount, CBigNumber& out) noexcept
{
    uint8_t bytes[CRSABase::kMaxKeyBytes];
    if (!generator.GetBytes(bytes, byteCount))
        return false;
    // byteCount is at most kMaxKeyBytes, which always fits.
    (void)out.FromBytes(bytes, byteCount);
    SecureZero(bytes, byteCount);
    return true;
}

// value := value with bit k set (k below the capacity).
void SetBit(CBigNumber& value, uint32_t k) noexcept
{
    if (value.TestBit(k))
        return;
    CBigNumber bit;
    bit.SetPowerOfTwo(k);
    CBigNumber::Add(value, value, bit);
}

// value := value mod 2^k.
void KeepLowBits(CBigNumber& value, uint32_t k) noexcept
{
    if (value.GetBitLength() <= k)
        return;
    CBigNumber power;
    power.SetPowerOfTwo(k);
    CBigNumber::Mod(value, value, power);
}

// The first probable prime at or above a random odd 104-bit start; false
// when the generator cannot draw.
bool AuxiliaryPrime(IRandomGenerator& generator, CBigNumber& out) noexcept
{
    CBigNumber candidate;
    if (!RandomNumber(generator, kAuxiliaryBytes, candidate))
        return false;
    SetBit(candidate, 8 * kAuxiliaryBytes - 1);
    SetBit(candidate, 0);
    CBigNumber two;
    two.FromUInt32(2);
    while (!candidate.IsProbablePrime())
        CBigNumber::Add(candidate, candidate, two);
    out = candidate;
    return true;
}

// A prime of b bits (b >= 256) with gcd(prime - 1, e) = 1; false when the
// generator cannot draw (the search would otherwise walk a stream that is
// not random).
bool StrongPrime(IRandomGenerator& generator, uint32_t b, const CBigNumber& e,
                 CBigNumber& out) noexcept
{
    CBigNumber one;
    one.FromUInt32(1);
    for (;;) {
        CBigNumber xp;
        if (!RandomNumber(generator, (b + 7) / 8, xp))
            return false;
        KeepLowBits(xp, b);
        SetBit(xp, b - 1);
        SetBit(xp, b - 2);
        SetBit(xp, 0);

        CBigNumber p1;
        CBigNumber p2;
        if (!AuxiliaryPrime(generator, p1) || !AuxiliaryPrime(generator, p2))
            return false;

        // R = (p2^-1 mod p1) p2 - (p1^-1 mod p2) p1, modulo p1 p2: R = 1 mod
        // p1 and R = -1 mod p2.
        CBigNumber p1p2;
        CBigNumber::Multiply(p1p2, p1, p2);
        CBigNumber a;
        CBigNumber c;
        CBigNumber::ModInverse(a, p2, p1);
        CBigNumber::Multiply(a, a, p2);
        CBigNumber::ModInverse(c, p1, p2);
        CBigNumber::Multiply(c, c, p1);
        if (CBigNumber::Compare(a, c) < 0)
            CBigNumber::Add(a, a, p1p2);
        CBigNumber r;
        CBigNumber::Subtract(r, a, c);

        // Y = Xp - (Xp mod p1 p2) + R, made odd.
        CBigNumber y;
        CBigNumber::Mod(y, xp, p1p2);
        CBigNumber::Subtract(y, xp, y);
        CBigNumber::Add(y, y, r);
        if (y.IsEven())
            CBigNumber::Add(y, y, p1p2);

        CBigNumber step;
        CBigNumber::Add(step, p1p2, p1p2);
        CBigNumber yMinusOne;
        CBigNumber g;
        // The walk stays within b bits unless Xp was within a few steps of
        // 2^b (odds far below 2^-40); then it starts over with a new Xp so
        // that the key never exceeds its size.
        while (y.GetBitLength() <= b) {
            CBigNumber::Subtract(yMinusOne, y, one);
            CBigNumber::GCD(g, yMinusOne, e);
            if (CBigNumber::Compare(g, one) == 0 && y.IsProbablePrime()) {
                out = y;
                return true;
            }
            CBigNumber::Add(y, y, step);
        }
        // Every temporary wipes itself at the end of the iteration.
    }
}

} // namespace

EPKResult CRSABase::GenerateKeyPair(uint32_t bits)
{
    if (bits < kMinKeyBits || bits > kMaxKeyBits)
        return pkInvalidKeySize;
    if (generator_ == nullptr)
        return pkNotSupported;

    CBigNumber e;
    e.FromUInt32(kPublicExponent);
    CBigNumber p;
    CBigNumber q;
    if (!StrongPrime(*generator_, bits - bits / 2, e, p) ||
        !StrongPrime(*generator_, bits / 2, e, q))
        return pkNoRandom; // nothing changed; the partial primes wipe themselves
    if (CBigNumber::Compare(p, q) < 0) {
        CBigNumber t(p);
        p = q;
        q = t;
    }

    CBigNumber one;
    one.FromUInt32(1);
    CBigNumber n;
    CBigNumber::Multiply(n, p, q);
    CBigNumber qInv;
    CBigNumber::ModInverse(qInv, q, p);
    CBigNumber pMinusOne;
    CBigNumber qMinusOne;
    CBigNumber::Subtract(pMinusOne, p, one);
    CBigNumber::Subtract(qMinusOne, q, one);
    CBigNumber phi;
    CBigNumber::Multiply(phi, pMinusOne, qMinusOne);
    CBigNumber d;
    CBigNumber::ModInverse(d, e, phi);
    CBigNumber dP;
    CBigNumber dQ;
    CBigNumber::Mod(dP, d, pMinusOne);
    CBigNumber::Mod(dQ, d, qMinusOne);

    CommitPrivateKey(bits, n, e, d, p, q, dP, dQ, qInv);
    CommitPublicKey(bits, n, e);
    return pkOK; // the temporaries wipe themselves
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
