// Word-array kernels behind CBigNumber (include/quillet/big_number.h).
//
// Numbers here are little-endian arrays of 32-bit words with an explicit
// word count; products and quotient digits use 64-bit intermediates. The
// kernels never allocate and never write outside the ranges their contracts
// name. Scratch arrays handed in by callers are wiped by the callers.
#pragma once

#include "quillet/big_number.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

// Internal access to a number's storage for the arithmetic files.
struct BigNumberAccess {
    static uint32_t* Words(CBigNumber& x) noexcept { return x.words_; }
    static const uint32_t* Words(const CBigNumber& x) noexcept { return x.words_; }
    // Marks words 0 .. written - 1 as used (raising the high-water mark) and
    // sets the length to the significant part of them.
    static void Commit(CBigNumber& x, uint32_t written) noexcept;
    static void SetZero(CBigNumber& x) noexcept { x.length_ = 0; }
    static const uint64_t* RSquared(const CMontgomeryConstants& c) noexcept { return c.rSquared_; }
};

namespace BigWords {

// Enough words for a product of two full numbers, one normalisation word
// and one spare: the size of the wide scratch arrays.
inline constexpr uint32_t kWideWords = 2 * CBigNumber::kCapacityWords + 2;

// Number of words of a[0 .. n) without leading zero words.
inline uint32_t Significant(const uint32_t* a, uint32_t n) noexcept
{
    while (n > 0 && a[n - 1] == 0)
        --n;
    return n;
}

// Compares two values given by their significant words.
int Compare(const uint32_t* a, uint32_t la, const uint32_t* b, uint32_t lb) noexcept;

// r[0 .. la + lb) = a * b; r must not overlap a or b.
void Multiply(uint32_t* r, const uint32_t* a, uint32_t la, const uint32_t* b, uint32_t lb) noexcept;
// r[0 .. 2 la) = a * a; r must not overlap a.
void Square(uint32_t* r, const uint32_t* a, uint32_t la) noexcept;

// q[0 .. la) = a / w (q may be a), remainder returned; w != 0.
uint32_t DivideByWord(uint32_t* q, const uint32_t* a, uint32_t la, uint32_t w) noexcept;
// a mod w without a quotient; w != 0.
uint32_t ModWord(const uint32_t* a, uint32_t la, uint32_t w) noexcept;

// Long division of u (lu words) by v (lv >= 1 significant words, lu >= lv):
// q[0 .. lu - lv] = floor(u / v) unless q is null, r[0 .. lv) = u mod v.
// un must hold lu + 1 words and vn lv words; both are wiped on return.
// q and r must not overlap u, v or the scratch.
void DivMod(uint32_t* q, uint32_t* r, const uint32_t* u, uint32_t lu, const uint32_t* v,
            uint32_t lv, uint32_t* un, uint32_t* vn) noexcept;

} // namespace BigWords

// r = a * b mod m for any in-capacity a, b and m != 0 (the product is
// formed in wide scratch, so it may exceed a number's capacity).
void MulMod(CBigNumber& r, const CBigNumber& a, const CBigNumber& b, const CBigNumber& m) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Quillet
