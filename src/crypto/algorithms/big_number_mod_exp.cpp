// CBigNumber::ModExp; see include/quillet/big_number.h.
//
// Left-to-right sliding window of width 3 over the exponent with the odd
// powers b, b^3, b^5, b^7 precomputed; a short exponent with few set bits
// (a public exponent such as 65537) takes plain square-and-multiply
// instead, which needs no table. An odd modulus (every RSA modulus and
// prime) is handled in Montgomery form on 64-bit limbs
// (big_number_montgomery.h): one long division brings the base into the
// form (or one product with R^2 mod m when the caller kept the modulus's
// constants), each product or square is followed by a Montgomery
// reduction, and a final reduction brings the result back. An even modulus takes a full long
// division after each product. Both give the exact residue b^e mod m, so
// the choice is invisible to callers.
#include "quillet/big_number.h"

#include "crypto/algorithms/big_number_montgomery.h"
#include "crypto/algorithms/big_number_words.h"
#include "platform/secure_zero.h"

#include <bit>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

// The sliding window walk over the exponent bits below the top one; acc
// holds b on entry. Ops provides Square(x) and Multiply(x, y) in place.
template <typename Ops, typename Value>
void SlidingWindow(Ops& ops, Value& acc, const Value* oddPowers, const CBigNumber& e) noexcept
{
    int64_t i = static_cast<int64_t>(e.GetBitLength()) - 2;
    while (i >= 0) {
        if (!e.TestBit(static_cast<uint32_t>(i))) {
            ops.Square(acc);
            --i;
            continue;
        }
        int64_t low = i >= 2 ? i - 2 : 0;
        while (!e.TestBit(static_cast<uint32_t>(low)))
            ++low;
        uint32_t window = 0;
        for (int64_t j = i; j >= low; --j) {
            window = (window << 1) | (e.TestBit(static_cast<uint32_t>(j)) ? 1u : 0u);
            ops.Square(acc);
        }
        ops.Multiply(acc, oddPowers[window / 2]); // 1, 3, 5, 7 -> 0 .. 3
        i = low - 1;
    }
}

// Whether plain square-and-multiply over the bits of e costs fewer
// products than the window walk with its table of odd powers: a short
// exponent with few set bits, such as 3 or 65537.
bool FewSetBits(const CBigNumber& e) noexcept
{
    if (e.GetWordCount() > 2)
        return false;
    const uint64_t value = e.GetWord(0) | (static_cast<uint64_t>(e.GetWord(1)) << 32);
    return static_cast<uint32_t>(std::popcount(value)) <= 4 + e.GetBitLength() / 4;
}

struct MontOps {
    CMontgomery& mont;
    void Square(MontValue& x) noexcept { mont.Square(x, x); }
    void Multiply(MontValue& x, const MontValue& y) noexcept { mont.Multiply(x, x, y); }
};

struct DivisionOps {
    const CBigNumber& m;
    void Square(CBigNumber& x) noexcept { MulMod(x, x, x, m); }
    void Multiply(CBigNumber& x, const CBigNumber& y) noexcept { MulMod(x, x, y, m); }
};

// b in 64-bit limbs, n of them (b below m, so it fits).
void ToLimbs(MontValue& x, const CBigNumber& b, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        x.limbs[i] = b.GetWord(2 * i) | (static_cast<uint64_t>(b.GetWord(2 * i + 1)) << 32);
}

// b * R mod m for b below m: one product with R^2 mod m when the constants
// are given, else one long division of b shifted up by 64 n bits.
void ToMontgomery(MontValue& x, CMontgomery& mont, const CBigNumber& b, const CBigNumber& m,
                  const uint64_t* rSquared) noexcept
{
    const uint32_t n = mont.Limbs();
    if (rSquared != nullptr) {
        MontValue rr;
        for (uint32_t i = 0; i < n; ++i)
            rr.limbs[i] = rSquared[i];
        ToLimbs(x, b, n);
        mont.Multiply(x, x, rr);
        return; // R^2 mod m is public; x is wiped by the caller
    }
    const uint32_t lm = m.GetWordCount();
    const uint32_t lb = b.GetWordCount();
    const uint32_t shiftWords = 2 * n;
    const uint32_t lu = lb + shiftWords;
    uint32_t u[BigWords::kWideWords];
    uint32_t un[BigWords::kWideWords + 1];
    uint32_t vn[CBigNumber::kCapacityWords];
    uint32_t residue[CBigNumber::kCapacityWords + 1];
    for (uint32_t i = 0; i < shiftWords; ++i)
        u[i] = 0;
    const uint32_t* bw = BigNumberAccess::Words(b);
    for (uint32_t i = 0; i < lb; ++i)
        u[shiftWords + i] = bw[i];
    BigWords::DivMod(nullptr, residue, u, lu, BigNumberAccess::Words(m), lm, un, vn);
    residue[lm] = 0; // an odd word count leaves the top half-limb empty
    for (uint32_t i = 0; i < n; ++i)
        x.limbs[i] = residue[2 * i] | (static_cast<uint64_t>(residue[2 * i + 1]) << 32);
    SecureZero(u, lu * sizeof(uint32_t));
    SecureZero(residue, sizeof(residue));
}

void ModExpOdd(CBigNumber& r, const CBigNumber& b, const CBigNumber& e, const CBigNumber& m,
               const uint64_t* rSquared) noexcept
{
    const uint32_t lm = m.GetWordCount();
    CMontgomery mont(BigNumberAccess::Words(m), lm);

    MontValue powers[4]; // b, b^3, b^5, b^7 in Montgomery form
    MontValue acc;
    MontValue square;
    ToMontgomery(powers[0], mont, b, m, rSquared);
    acc = powers[0];
    const uint32_t bits = e.GetBitLength();
    if (bits > 1 && FewSetBits(e)) {
        for (uint32_t i = bits - 1; i-- > 0;) {
            mont.Square(acc, acc);
            if (e.TestBit(i))
                mont.Multiply(acc, acc, powers[0]);
        }
    } else if (bits > 1) {
        mont.Square(square, powers[0]);
        for (uint32_t k = 1; k < 4; ++k)
            mont.Multiply(powers[k], powers[k - 1], square);
        MontOps ops{mont};
        SlidingWindow(ops, acc, powers, e);
    }
    mont.FromMontgomery(acc, acc);

    uint32_t* rw = BigNumberAccess::Words(r);
    for (uint32_t i = 0; i < lm; ++i)
        rw[i] = static_cast<uint32_t>(acc.limbs[i / 2] >> (32 * (i % 2)));
    BigNumberAccess::Commit(r, lm);

    SecureZero(powers, sizeof(powers));
    SecureZero(&acc, sizeof(acc));
    SecureZero(&square, sizeof(square));
}

void ModExpEven(CBigNumber& r, const CBigNumber& b, const CBigNumber& e,
                const CBigNumber& m) noexcept
{
    CBigNumber powers[4]; // b, b^3, b^5, b^7 mod m
    CBigNumber acc;
    CBigNumber square;
    powers[0] = b;
    acc = b;
    if (e.GetBitLength() > 1) {
        MulMod(square, b, b, m);
        for (uint32_t k = 1; k < 4; ++k)
            MulMod(powers[k], powers[k - 1], square, m);
        DivisionOps ops{m};
        SlidingWindow(ops, acc, powers, e);
    }
    r = acc;
    // The temporaries wipe themselves on destruction.
}

} // namespace

bool CMontgomeryConstants::Set(const CBigNumber& m) noexcept
{
    Clear();
    const uint32_t lm = m.GetWordCount();
    if (lm == 0 || lm > CBigNumber::kMaxModulusWords || m.IsEven())
        return false;
    const uint32_t n = (lm + 1) / 2;
    CBigNumber rr;
    rr.SetPowerOfTwo(128 * n); // at most 2^4096: within the capacity
    CBigNumber::Mod(rr, rr, m);
    for (uint32_t i = 0; i < n; ++i)
        rSquared_[i] = rr.GetWord(2 * i) | (static_cast<uint64_t>(rr.GetWord(2 * i + 1)) << 32);
    for (uint32_t i = 0; i < lm; ++i)
        modulus_[i] = m.GetWord(i);
    modulusWords_ = lm;
    return true;
}

void CMontgomeryConstants::Clear() noexcept
{
    SecureZero(rSquared_, sizeof(rSquared_));
    SecureZero(modulus_, sizeof(modulus_));
    modulusWords_ = 0;
}

bool CMontgomeryConstants::IsFor(const CBigNumber& m) const noexcept
{
    return modulusWords_ != 0 &&
        BigWords::Compare(modulus_, modulusWords_, BigNumberAccess::Words(m), m.GetWordCount()) ==
        0;
}

void CBigNumber::ModExp(CBigNumber& r, const CBigNumber& b, const CBigNumber& e,
                        const CBigNumber& m, const CMontgomeryConstants& constants) noexcept
{
    if (!constants.IsFor(m) || e.IsZero() || Compare(b, m) >= 0) {
        ModExp(r, b, e, m);
        return;
    }
    ModExpOdd(r, b, e, m, BigNumberAccess::RSquared(constants));
}

void CBigNumber::ModExp(CBigNumber& r, const CBigNumber& b, const CBigNumber& e,
                        const CBigNumber& m) noexcept
{
    if (m.IsZero()) {
        r.length_ = 0;
        return;
    }
    const bool mIsOne = m.length_ == 1 && m.words_[0] == 1;
    if (e.IsZero()) {
        r.FromUInt32(mIsOne ? 0 : 1);
        return;
    }
    if (Compare(b, m) >= 0) {
        CBigNumber reduced;
        Mod(reduced, b, m);
        ModExp(r, reduced, e, m); // reduced is below m: no further level
        return;
    }
    if (!m.IsEven()) {
        ModExpOdd(r, b, e, m, nullptr);
    } else {
        ModExpEven(r, b, e, m);
    }
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
