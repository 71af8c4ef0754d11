// Word-array kernels; see big_number_words.h.
#include "crypto/algorithms/big_number_words.h"

#include "platform/secure_zero.h"

#include <bit>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

// The high-water mark only ever rises, so a shorter result never lowers it; the length is set
// apart from it, and words {5, 0, 0} committed with written 3 give length 1 while the mark stays
// at least 3.
void BigNumberAccess::Commit(CBigNumber& x, uint32_t written) noexcept
{
    if (written > x.highWater_)
        x.highWater_ = written;
    x.length_ = BigWords::Significant(x.words_, written);
}

namespace BigWords {

// Both counts must be significant (no leading zero words): then a longer count means a larger
// value, and the words are read only when the counts match, from the top down.
int Compare(const uint32_t* a, uint32_t la, const uint32_t* b, uint32_t lb) noexcept
{
    if (la != lb)
        return la < lb ? -1 : 1;
    for (uint32_t i = la; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

void Multiply(uint32_t* r, const uint32_t* a, uint32_t la, const uint32_t* b, uint32_t lb) noexcept
{
    // An empty operand still fills all la + lb words with zero, so callers that read the whole
    // range see a zero product.
    if (la == 0 || lb == 0) {
        for (uint32_t i = 0; i < la + lb; ++i)
            r[i] = 0;
        return;
    }
    // The first row assigns into r instead of adding, so r needs no clearing beforehand; a0 * b[j]
    // + carry is at most (2^32 - 1)^2 + 2^32 - 1, below 2^64.
    uint64_t carry = 0;
    const uint64_t a0 = a[0];
    for (uint32_t j = 0; j < lb; ++j) {
        const uint64_t t = a0 * b[j] + carry;
        r[j] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    r[lb] = static_cast<uint32_t>(carry);
    for (uint32_t i = 1; i < la; ++i) {
        const uint64_t ai = a[i];
        uint32_t* row = r + i;
        carry = 0;
        for (uint32_t j = 0; j < lb; ++j) {
            // Even with row[j] added, the sum is at most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1,
            // so nothing overflows.
            const uint64_t t = ai * b[j] + row[j] + carry;
            row[j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        // Row i - 1 wrote up to word i - 1 + lb, so word i + lb is written here for the first time
        // and is assigned, not added.
        row[lb] = static_cast<uint32_t>(carry);
    }
}

void Square(uint32_t* r, const uint32_t* a, uint32_t la) noexcept
{
    const uint32_t n2 = 2 * la;
    for (uint32_t i = 0; i < n2; ++i)
        r[i] = 0;
    // Products a[i] * a[j] with i < j, once each.
    for (uint32_t i = 0; i + 1 < la; ++i) {
        const uint64_t ai = a[i];
        // a[i] * a[i + 1 + j] has weight i + i + 1 + j, so row i starts at word 2 i + 1 and ends
        // at word i + la, which gets the carry.
        uint32_t* row = r + 2 * i + 1;
        uint64_t carry = 0;
        for (uint32_t j = 0; j < la - i - 1; ++j) {
            const uint64_t t = ai * a[i + 1 + j] + row[j] + carry;
            row[j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        r[i + la] = static_cast<uint32_t>(carry);
    }
    // Double them and add the squares a[i]^2.
    uint32_t top = 0;
    // Shifting all 2 la words left by one bit doubles the cross sum; no bit is lost, since twice
    // the cross sum is below a^2 < 2^(64 la).
    for (uint32_t i = 0; i < n2; ++i) {
        const uint32_t w = r[i];
        r[i] = (w << 1) | top;
        top = w >> 31;
    }
    uint64_t carry = 0;
    // Each a[i]^2 lands in words 2 i and 2 i + 1, and its carry flows into the next square's low
    // word; with la = 1 there are no cross products and r is just a[0]^2.
    for (uint32_t i = 0; i < la; ++i) {
        const uint64_t sq = static_cast<uint64_t>(a[i]) * a[i];
        uint64_t t = static_cast<uint64_t>(r[2 * i]) + static_cast<uint32_t>(sq) + carry;
        r[2 * i] = static_cast<uint32_t>(t);
        t = static_cast<uint64_t>(r[2 * i + 1]) + (sq >> 32) + (t >> 32);
        r[2 * i + 1] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
}

uint32_t DivideByWord(uint32_t* q, const uint32_t* a, uint32_t la, uint32_t w) noexcept
{
    uint64_t rem = 0;
    for (uint32_t i = la; i-- > 0;) {
        // rem is below w, so cur is below w * 2^32 and each quotient digit fits a word; a[i] is
        // read before q[i] is written, which is why q may be a.
        const uint64_t cur = (rem << 32) | a[i];
        q[i] = static_cast<uint32_t>(cur / w);
        rem = cur % w;
    }
    return static_cast<uint32_t>(rem);
}

uint32_t ModWord(const uint32_t* a, uint32_t la, uint32_t w) noexcept
{
    uint64_t rem = 0;
    for (uint32_t i = la; i-- > 0;)
        rem = ((rem << 32) | a[i]) % w;
    return static_cast<uint32_t>(rem);
}

// Knuth's algorithm D: the divisor is shifted so that its top bit is set,
// which makes the two-word trial digit (corrected with the third word) at
// most one too large; a negative window after the subtraction adds the
// divisor back once. The quotient and remainder are the unique ones, so
// they equal those of any other exact long division.
void DivMod(uint32_t* q, uint32_t* r, const uint32_t* u, uint32_t lu, const uint32_t* v,
            uint32_t lv, uint32_t* un, uint32_t* vn) noexcept
{
    // A one-word divisor takes word division; only r[0] is written, and un and vn are left
    // untouched.
    if (lv == 1) {
        uint32_t rem;
        if (q != nullptr) {
            rem = DivideByWord(q, u, lu, v[0]);
        } else {
            rem = ModWord(u, lu, v[0]);
        }
        r[0] = rem;
        return;
    }
    // v[lv - 1] is non-zero because lv counts significant words; s is the shift that sets its top
    // bit, e.g. 15 for a top word of 0x00010000.
    const int s = std::countl_zero(v[lv - 1]);
    const auto shiftIn = [s](uint32_t hi, uint32_t lo) noexcept -> uint32_t {
        // With s = 0 the low word is not used, which avoids a shift by 32, undefined for a 32-bit
        // word.
        return s == 0 ? hi : (hi << s) | (lo >> (32 - s));
    };
    for (uint32_t i = lv - 1; i > 0; --i)
        vn[i] = shiftIn(v[i], v[i - 1]);
    vn[0] = v[0] << s;
    // un takes one extra top word for the bits shifted out of u; it is 0 when s is 0.
    un[lu] = s == 0 ? 0 : u[lu - 1] >> (32 - s);
    for (uint32_t i = lu - 1; i > 0; --i)
        un[i] = shiftIn(u[i], u[i - 1]);
    un[0] = u[0] << s;

    const uint64_t base = uint64_t{1} << 32;
    const uint64_t vTop = vn[lv - 1];
    const uint64_t vNext = vn[lv - 2];
    // Digits are found from j = lu - lv down to 0, each from the window un[j .. j + lv].
    for (uint32_t j = lu - lv + 1; j-- > 0;) {
        uint32_t* window = un + j;
        const uint64_t num = (static_cast<uint64_t>(window[lv]) << 32) | window[lv - 1];
        uint64_t qhat = num / vTop;
        uint64_t rhat = num % vTop;
        // The estimate is cut below 2^32 and checked against the third word; once rhat reaches
        // 2^32 the test cannot hold, and its shift would overflow, so the loop stops.
        while (qhat >= base || qhat * vNext > ((rhat << 32) | window[lv - 2])) {
            --qhat;
            rhat += vTop;
            if (rhat >= base)
                break;
        }
        // window -= qhat * vn
        uint64_t carry = 0;
        uint64_t borrow = 0;
        // The multiply and the subtraction share one pass; the borrow is bit 63 of the wrapped
        // 64-bit difference.
        for (uint32_t i = 0; i < lv; ++i) {
            const uint64_t p = qhat * vn[i] + carry;
            carry = p >> 32;
            const uint64_t t = static_cast<uint64_t>(window[i]) - static_cast<uint32_t>(p) - borrow;
            window[i] = static_cast<uint32_t>(t);
            borrow = t >> 63;
        }
        // The top word takes the last carry and borrow; a set bit 63 means the window went
        // negative.
        const uint64_t t = static_cast<uint64_t>(window[lv]) - carry - borrow;
        window[lv] = static_cast<uint32_t>(t);
        if ((t >> 63) != 0) {
            // The trial digit was one too large: add the divisor back.
            --qhat;
            uint64_t c = 0;
            for (uint32_t i = 0; i < lv; ++i) {
                const uint64_t sum = static_cast<uint64_t>(window[i]) + vn[i] + c;
                window[i] = static_cast<uint32_t>(sum);
                c = sum >> 32;
            }
            // The carry out of the add-back cancels the earlier borrow, so the wrap of the cast is
            // meant.
            window[lv] = static_cast<uint32_t>(window[lv] + c);
        }
        if (q != nullptr)
            q[j] = static_cast<uint32_t>(qhat);
    }
    // The remainder sits in the low lv words of un, shifted; it is shifted back down by s, with
    // bits pulled from the word above.
    for (uint32_t i = 0; i < lv; ++i)
        r[i] = s == 0 ? un[i] : (un[i] >> s) | (un[i + 1] << (32 - s));
    SecureZero(un, (lu + 1) * sizeof(uint32_t));
    SecureZero(vn, lv * sizeof(uint32_t));
}

} // namespace BigWords

void MulMod(CBigNumber& r, const CBigNumber& a, const CBigNumber& b, const CBigNumber& m) noexcept
{
    const uint32_t la = a.GetWordCount();
    const uint32_t lb = b.GetWordCount();
    const uint32_t lm = m.GetWordCount();
    uint32_t product[BigWords::kWideWords];
    uint32_t un[BigWords::kWideWords];
    uint32_t vn[CBigNumber::kCapacityWords];
    uint32_t rem[CBigNumber::kCapacityWords];
    const uint32_t* aw = BigNumberAccess::Words(a);
    const uint32_t* bw = BigNumberAccess::Words(b);
    // Only the same object takes the square kernel; equal values held in different objects go
    // through Multiply.
    if (&a == &b) {
        BigWords::Square(product, aw, la);
    } else {
        BigWords::Multiply(product, aw, la, bw, lb);
    }
    // Compare and DivMod take significant counts, so the leading zero words of the product are
    // dropped.
    const uint32_t lp = BigWords::Significant(product, la + lb);
    uint32_t* rw = BigNumberAccess::Words(r);
    // A product below m is already the result and is copied; this also covers lp < lm, which
    // DivMod would not accept.
    if (BigWords::Compare(product, lp, BigNumberAccess::Words(m), lm) < 0) {
        for (uint32_t i = 0; i < lp; ++i)
            rw[i] = product[i];
        BigNumberAccess::Commit(r, lp);
    } else {
        // Here lp >= lm, as DivMod needs; only the remainder is wanted, so q is null, and Commit
        // trims the lm words it returns.
        BigWords::DivMod(nullptr, rem, product, lp, BigNumberAccess::Words(m), lm, un, vn);
        for (uint32_t i = 0; i < lm; ++i)
            rw[i] = rem[i];
        BigNumberAccess::Commit(r, lm);
    }
    // The product and remainder derive from the operands and are wiped before the stack frame is
    // left.
    SecureZero(product, (la + lb) * sizeof(uint32_t));
    SecureZero(rem, lm * sizeof(uint32_t));
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
