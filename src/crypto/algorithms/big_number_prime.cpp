// CBigNumber::IsProbablePrime; see include/quillet/big_number.h.
#include "quillet/big_number.h"

#include "crypto/algorithms/big_number_words.h"
#include "crypto/algorithms/small_primes.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

// The index in the prime table of the first prime that divides n, or the
// table size when none does. The primes are taken in increasing order in
// groups whose product fits a word: one pass over n per group.
uint32_t FirstSmallDivisor(const uint32_t* words, uint32_t length) noexcept
{
    uint32_t i = 0;
    while (i < kSmallOddPrimeCount) {
        uint64_t product = kSmallOddPrimes[i];
        uint32_t end = i + 1;
        while (end < kSmallOddPrimeCount && product * kSmallOddPrimes[end] <= 0xFFFFFFFFu)
            product *= kSmallOddPrimes[end++];
        const uint32_t rem = BigWords::ModWord(words, length, static_cast<uint32_t>(product));
        for (uint32_t k = i; k < end; ++k) {
            if (rem % kSmallOddPrimes[k] == 0)
                return k;
        }
        i = end;
    }
    return kSmallOddPrimeCount;
}

// One Miller-Rabin round: n - 1 = d * 2^s with d odd.
bool PassesBase(const CBigNumber& n, const CBigNumber& nMinusOne, const CBigNumber& d, uint32_t s,
                uint32_t base) noexcept
{
    CBigNumber a;
    a.FromUInt32(base);
    CBigNumber y;
    CBigNumber::ModExp(y, a, d, n);
    if ((y.GetWordCount() == 1 && y.ToUInt32() == 1) || CBigNumber::Compare(y, nMinusOne) == 0)
        return true;
    for (uint32_t i = 1; i < s; ++i) {
        MulMod(y, y, y, n);
        if (CBigNumber::Compare(y, nMinusOne) == 0)
            return true;
    }
    return false;
}

} // namespace

bool CBigNumber::IsProbablePrime() const noexcept
{
    if (length_ == 0 || (length_ == 1 && words_[0] <= 1))
        return false;
    if (IsEven())
        return length_ == 1 && words_[0] == 2;
    const uint32_t divisor = FirstSmallDivisor(words_, length_);
    if (divisor < kSmallOddPrimeCount)
        return length_ == 1 && words_[0] == kSmallOddPrimes[divisor];

    // n is odd and above 8191 here, so every base is below n.
    CBigNumber one;
    one.FromUInt32(1);
    CBigNumber nMinusOne;
    Subtract(nMinusOne, *this, one);
    CBigNumber d(nMinusOne);
    uint32_t s = 0;
    while (d.IsEven()) {
        d.ShiftRight(1);
        ++s;
    }
    // The bases 5, 7 and 11: the second, third and fourth primes of the table.
    for (uint32_t k = 1; k <= 3; ++k) {
        if (!PassesBase(*this, nMinusOne, d, s, kSmallOddPrimes[k]))
            return false;
    }
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
