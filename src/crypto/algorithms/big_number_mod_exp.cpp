// CBigNumber::ModExp; see include/quillet/big_number.h.
//
// Left-to-right sliding window of width 3 over the exponent with the odd
// powers b, b^3, b^5, b^7 precomputed. An odd modulus (every RSA modulus and
// prime) is handled in Montgomery form on 64-bit limbs: one long division
// brings the base into the form, each product or square is followed by a
// Montgomery reduction, and a final reduction brings the result back. An
// even modulus takes a full long division after each product. Both give the
// exact residue b^e mod m, so the choice is invisible to callers.
#include "quillet/big_number.h"

#include "crypto/algorithms/big_number_words.h"
#include "platform/secure_zero.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

__extension__ typedef unsigned __int128 UInt128;

// Limbs of a Montgomery residue: a modulus of up to 129 words.
constexpr uint32_t kMaxLimbs = (CBigNumber::kCapacityWords + 1) / 2;

// r[0 .. n) += a[0 .. n) * w; the carry out is returned.
inline uint64_t MulAddRow(uint64_t* r, const uint64_t* a, uint32_t n, uint64_t w) noexcept
{
    uint64_t carry = 0;
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        UInt128 t0 = static_cast<UInt128>(a[j]) * w + r[j] + carry;
        r[j] = static_cast<uint64_t>(t0);
        UInt128 t1 = static_cast<UInt128>(a[j + 1]) * w + r[j + 1] + static_cast<uint64_t>(t0 >> 64);
        r[j + 1] = static_cast<uint64_t>(t1);
        UInt128 t2 = static_cast<UInt128>(a[j + 2]) * w + r[j + 2] + static_cast<uint64_t>(t1 >> 64);
        r[j + 2] = static_cast<uint64_t>(t2);
        UInt128 t3 = static_cast<UInt128>(a[j + 3]) * w + r[j + 3] + static_cast<uint64_t>(t2 >> 64);
        r[j + 3] = static_cast<uint64_t>(t3);
        carry = static_cast<uint64_t>(t3 >> 64);
    }
    for (; j < n; ++j) {
        const UInt128 t = static_cast<UInt128>(a[j]) * w + r[j] + carry;
        r[j] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
    return carry;
}

// r[0 .. n) = a[0 .. n) * w; the carry out is returned.
inline uint64_t MulRow(uint64_t* r, const uint64_t* a, uint32_t n, uint64_t w) noexcept
{
    uint64_t carry = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const UInt128 t = static_cast<UInt128>(a[j]) * w + carry;
        r[j] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
    return carry;
}

// A residue in Montgomery form: x * R mod N with R = 2^(64 n).
struct MontValue {
    uint64_t limbs[kMaxLimbs];
};

// Montgomery arithmetic modulo an odd N of n limbs. Every value it hands
// out is fully reduced (below N).
class CMontgomery {
public:
    CMontgomery(const uint32_t* m, uint32_t lm) noexcept
        : n_((lm + 1) / 2)
    {
        for (uint32_t i = 0; i < n_; ++i) {
            const uint64_t lo = m[2 * i];
            const uint64_t hi = 2 * i + 1 < lm ? m[2 * i + 1] : 0;
            modulus_[i] = lo | (hi << 32);
        }
        // -N^-1 mod 2^64 by Newton's iteration: N * N = 1 mod 8 for odd N,
        // and each step doubles the number of correct low bits.
        const uint64_t n0 = modulus_[0];
        uint64_t inverse = n0;
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - n0 * inverse;
        n0Inverse_ = 0 - inverse;
    }
    CMontgomery(const CMontgomery&) = delete;
    CMontgomery& operator=(const CMontgomery&) = delete;
    ~CMontgomery()
    {
        SecureZero(modulus_, sizeof(modulus_));
        SecureZero(wide_, sizeof(wide_));
    }

    uint32_t Limbs() const noexcept { return n_; }

    // r = a * b / R mod N; r may be a or b.
    void Multiply(MontValue& r, const MontValue& a, const MontValue& b) noexcept
    {
        const uint32_t n = n_;
        wide_[n] = MulRow(wide_, b.limbs, n, a.limbs[0]);
        for (uint32_t i = 1; i < n; ++i)
            wide_[i + n] = MulAddRow(wide_ + i, b.limbs, n, a.limbs[i]);
        Reduce(r);
    }

    // r = a * a / R mod N; r may be a.
    void Square(MontValue& r, const MontValue& a) noexcept
    {
        const uint32_t n = n_;
        const uint64_t* x = a.limbs;
        for (uint32_t i = 0; i < 2 * n; ++i)
            wide_[i] = 0;
        // Cross products x[i] * x[j], i < j, once each.
        for (uint32_t i = 0; i + 1 < n; ++i)
            wide_[i + n] = MulAddRow(wide_ + 2 * i + 1, x + i + 1, n - i - 1, x[i]);
        // Doubled, plus the squares x[i]^2.
        uint64_t top = 0;
        for (uint32_t i = 0; i < 2 * n; ++i) {
            const uint64_t w = wide_[i];
            wide_[i] = (w << 1) | top;
            top = w >> 63;
        }
        uint64_t carry = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const UInt128 sq = static_cast<UInt128>(x[i]) * x[i];
            UInt128 t = static_cast<UInt128>(wide_[2 * i]) + static_cast<uint64_t>(sq) + carry;
            wide_[2 * i] = static_cast<uint64_t>(t);
            t = static_cast<UInt128>(wide_[2 * i + 1]) + static_cast<uint64_t>(sq >> 64) +
                static_cast<uint64_t>(t >> 64);
            wide_[2 * i + 1] = static_cast<uint64_t>(t);
            carry = static_cast<uint64_t>(t >> 64);
        }
        Reduce(r);
    }

    // r = a / R mod N: out of Montgomery form.
    void FromMontgomery(MontValue& r, const MontValue& a) noexcept
    {
        for (uint32_t i = 0; i < n_; ++i) {
            wide_[i] = a.limbs[i];
            wide_[i + n_] = 0;
        }
        Reduce(r);
    }

private:
    // r = wide / R mod N for wide below N * R (2n limbs).
    void Reduce(MontValue& r) noexcept
    {
        const uint32_t n = n_;
        uint64_t high = 0; // carry into limb 2n, at most 1
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t u = wide_[i] * n0Inverse_;
            const uint64_t c = MulAddRow(wide_ + i, modulus_, n, u);
            uint64_t s = wide_[i + n] + c;
            uint64_t nextHigh = s < c ? 1 : 0;
            s += high;
            nextHigh += s < high ? 1 : 0;
            wide_[i + n] = s;
            high = nextHigh;
        }
        // The value wide[n .. 2n) + high * R is below 2N.
        const uint64_t* t = wide_ + n;
        bool subtract = high != 0;
        if (!subtract) {
            subtract = true; // equal counts as not below
            for (uint32_t i = n; i-- > 0;) {
                if (t[i] != modulus_[i]) {
                    subtract = t[i] > modulus_[i];
                    break;
                }
            }
        }
        if (subtract) {
            uint64_t borrow = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t d = t[i] - modulus_[i];
                const uint64_t b1 = t[i] < modulus_[i] ? 1 : 0;
                r.limbs[i] = d - borrow;
                borrow = b1 | (d < borrow ? 1 : 0);
            }
        } else {
            for (uint32_t i = 0; i < n; ++i)
                r.limbs[i] = t[i];
        }
    }

    uint32_t n_;
    uint64_t n0Inverse_;
    uint64_t modulus_[kMaxLimbs];
    uint64_t wide_[2 * kMaxLimbs + 1];
};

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

void ModExpOdd(CBigNumber& r, const CBigNumber& b, const CBigNumber& e, const CBigNumber& m) noexcept
{
    const uint32_t lm = m.GetWordCount();
    const uint32_t* mw = BigNumberAccess::Words(m);
    CMontgomery mont(mw, lm);
    const uint32_t n = mont.Limbs();

    // b * R mod m by one long division of b shifted up by 64 n bits.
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
    BigWords::DivMod(nullptr, residue, u, lu, mw, lm, un, vn);
    residue[lm] = 0; // an odd word count leaves the top half-limb empty

    MontValue powers[4]; // b, b^3, b^5, b^7 in Montgomery form
    MontValue acc;
    MontValue square;
    for (uint32_t i = 0; i < n; ++i)
        powers[0].limbs[i] = residue[2 * i] | (static_cast<uint64_t>(residue[2 * i + 1]) << 32);
    acc = powers[0];
    if (e.GetBitLength() > 1) {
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

    SecureZero(u, lu * sizeof(uint32_t));
    SecureZero(residue, sizeof(residue));
    SecureZero(powers, sizeof(powers));
    SecureZero(&acc, sizeof(acc));
    SecureZero(&square, sizeof(square));
}

void ModExpEven(CBigNumber& r, const CBigNumber& b, const CBigNumber& e, const CBigNumber& m) noexcept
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
        ModExpOdd(r, b, e, m);
    } else {
        ModExpEven(r, b, e, m);
    }
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
