// CBigNumber division: Divide, Mod and DivideByWord; see
// include/quillet/big_number.h.
#include "quillet/big_number.h"

#include "crypto/algorithms/big_number_words.h"
#include "platform/secure_zero.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

// q (unless null) and r from a and d != 0, through temporaries so that the
// results may be any of the operands.
void DivideInto(CBigNumber* q, CBigNumber& r, const CBigNumber& a, const CBigNumber& d) noexcept
{
    const uint32_t la = a.GetWordCount();
    const uint32_t ld = d.GetWordCount();
    // When a < d, the quotient is 0 and the remainder is a, so the division is skipped.
    if (CBigNumber::Compare(a, d) < 0) {
        r = a;
        if (q != nullptr)
            BigNumberAccess::SetZero(*q);
        return;
    }
    uint32_t quotient[CBigNumber::kCapacityWords];
    uint32_t remainder[CBigNumber::kCapacityWords];
    uint32_t un[CBigNumber::kCapacityWords + 1];
    uint32_t vn[CBigNumber::kCapacityWords];
    // Quotient word count. Example: a 5-word dividend over a 2-word divisor gives 4 quotient words
    // and a 2-word remainder. un and vn are DivMod's scratch space, with un one word longer.
    const uint32_t lq = la - ld + 1;
    BigWords::DivMod(q != nullptr ? quotient : nullptr, remainder, BigNumberAccess::Words(a), la,
                     BigNumberAccess::Words(d), ld, un, vn);
    // r and q are written only after DivMod has finished reading a and d.
    uint32_t* rw = BigNumberAccess::Words(r);
    for (uint32_t i = 0; i < ld; ++i)
        rw[i] = remainder[i];
    BigNumberAccess::Commit(r, ld);
    if (q != nullptr) {
        uint32_t* qw = BigNumberAccess::Words(*q);
        for (uint32_t i = 0; i < lq; ++i)
            qw[i] = quotient[i];
        BigNumberAccess::Commit(*q, lq);
        // The local copies of the results are scrubbed once they have been copied out.
        SecureZero(quotient, lq * sizeof(uint32_t));
    }
    SecureZero(remainder, ld * sizeof(uint32_t));
}

} // namespace

void CBigNumber::Divide(CBigNumber& q, CBigNumber& r, const CBigNumber& a,
                        const CBigNumber& d) noexcept
{
    // A zero divisor is not reported: r gets a and q becomes empty.
    if (d.IsZero()) {
        r = a;
        q.length_ = 0;
        return;
    }
    DivideInto(&q, r, a, d);
}

void CBigNumber::Mod(CBigNumber& r, const CBigNumber& a, const CBigNumber& m) noexcept
{
    // A zero modulus leaves r equal to a.
    if (m.IsZero()) {
        r = a;
        return;
    }
    DivideInto(nullptr, r, a, m);
}

uint32_t CBigNumber::DivideByWord(CBigNumber& q, const CBigNumber& a, uint32_t w) noexcept
{
    // Division by zero leaves q empty and returns 0.
    if (w == 0) {
        q.length_ = 0;
        return 0;
    }
    const uint32_t la = a.length_;
    // The quotient goes straight into q's words, keeping a's word count, and the remainder is
    // returned. Example: 10 divided by 3 gives q = 3 and returns 1.
    const uint32_t rem = BigWords::DivideByWord(q.words_, a.words_, la, w);
    BigNumberAccess::Commit(q, la);
    return rem;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
