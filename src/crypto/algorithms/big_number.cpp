// CBigNumber: construction, conversion, comparison, addition, subtraction,
// multiplication, shifts and wiping; see include/quillet/big_number.h.
// Division is in big_number_division.cpp, exponentiation in
// big_number_mod_exp.cpp, GCD and inverse in big_number_gcd.cpp, the prime
// test in big_number_prime.cpp.
#include "quillet/big_number.h"

#include "crypto/algorithms/big_number_words.h"
#include "platform/secure_zero.h"

#include <bit>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

// The copy has written only other's live words, so its high-water mark starts at other's length,
// not at other's mark.
CBigNumber::CBigNumber(const CBigNumber& other) noexcept
    : length_(other.length_), highWater_(other.length_)
{
    for (uint32_t i = 0; i < length_; ++i)
        words_[i] = other.words_[i];
}

CBigNumber& CBigNumber::operator=(const CBigNumber& other) noexcept
{
    if (this == &other)
        return *this;
    // The high-water mark only ever rises here, so words above a new, shorter length that still
    // hold an earlier longer value stay covered by Wipe.
    for (uint32_t i = 0; i < other.length_; ++i)
        words_[i] = other.words_[i];
    length_ = other.length_;
    if (length_ > highWater_)
        highWater_ = length_;
    return *this;
}

CBigNumber::~CBigNumber() { Wipe(); }

void CBigNumber::Wipe() noexcept
{
    // This clears up to the high-water mark rather than the current length, so stale words left
    // above length_ by an earlier longer value are erased too.
    SecureZero(words_, highWater_ * sizeof(uint32_t));
    length_ = 0;
}

bool CBigNumber::FromBytes(const uint8_t* bytes, uint32_t n) noexcept
{
    // Input longer than kMaxBytes is rejected and this number is left as it was.
    if (n > kMaxBytes)
        return false;
    // Leading zero bytes are skipped, so zero-padded input still gives the fewest words. Example:
    // 00 01 02 03 04 gives start 1, count 4, one word 0x01020304. All-zero input gives zero words.
    uint32_t start = 0;
    while (start < n && bytes[start] == 0)
        ++start;
    const uint32_t count = n - start;
    const uint32_t wordCount = (count + 3) / 4;
    for (uint32_t w = 0; w < wordCount; ++w) {
        uint32_t value = 0;
        // Word w holds the bytes at n - 4w - 4 .. n - 4w - 1 (those at or
        // after start).
        for (uint32_t k = 4; k-- > 0;) {
            const uint32_t byteFromEnd = 4 * w + k;
            value <<= 8;
            if (byteFromEnd < count)
                value |= bytes[n - 1 - byteFromEnd];
        }
        words_[w] = value;
    }
    BigNumberAccess::Commit(*this, wordCount);
    return true;
}

// Writes exactly n big-endian bytes: zero-padded on the left when n exceeds the value's size, with
// higher bytes dropped when n is too small. Example: 0x01020304 with n = 6 gives 00 00 01 02 03
// 04.
void CBigNumber::ToBytes(uint8_t* out, uint32_t n) const noexcept
{
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t byteFromEnd = i;
        const uint32_t w = byteFromEnd / 4;
        const uint32_t value = w < length_ ? words_[w] : 0;
        out[n - 1 - i] = static_cast<uint8_t>(value >> (8 * (byteFromEnd % 4)));
    }
}

void CBigNumber::FromUInt32(uint32_t v) noexcept
{
    words_[0] = v;
    BigNumberAccess::Commit(*this, 1);
}

// An empty number reads as 0.
uint32_t CBigNumber::ToUInt32() const noexcept { return length_ == 0 ? 0 : words_[0]; }

bool CBigNumber::SetPowerOfTwo(uint32_t k) noexcept
{
    // Too large a k empties the number and returns false.
    if (k >= kCapacityBits) {
        length_ = 0;
        return false;
    }
    // Example: k = 40 gives top 1, word 0 cleared and word 1 set to 1 << 8, so the length is two
    // words.
    const uint32_t top = k / 32;
    for (uint32_t i = 0; i < top; ++i)
        words_[i] = 0;
    words_[top] = uint32_t{1} << (k % 32);
    BigNumberAccess::Commit(*this, top + 1);
    return true;
}

uint32_t CBigNumber::GetBitLength() const noexcept
{
    if (length_ == 0)
        return 0;
    // Full lower words count 32 bits each, plus the used bits of the top word. Example: two words
    // with a top word of 0x100 give 32 + 9 = 41 bits.
    return 32 * (length_ - 1) + static_cast<uint32_t>(std::bit_width(words_[length_ - 1]));
}

bool CBigNumber::TestBit(uint32_t k) const noexcept
{
    const uint32_t w = k / 32;
    // Bits at or above the length read as 0, so any k is accepted.
    return w < length_ && ((words_[w] >> (k % 32)) & 1u) != 0;
}

int CBigNumber::Compare(const CBigNumber& a, const CBigNumber& b) noexcept
{
    return BigWords::Compare(a.words_, a.length_, b.words_, b.length_);
}

bool CBigNumber::LessOrEqual(const CBigNumber& a, const CBigNumber& b) noexcept
{
    return Compare(a, b) <= 0;
}

bool CBigNumber::Add(CBigNumber& r, const CBigNumber& a, const CBigNumber& b) noexcept
{
    // The longer operand drives both loops: the first adds the overlapping words, the second
    // carries through the rest.
    const CBigNumber& longer = a.length_ >= b.length_ ? a : b;
    const CBigNumber& shorter = a.length_ >= b.length_ ? b : a;
    const uint32_t ll = longer.length_;
    const uint32_t ls = shorter.length_;
    // Word by word from the bottom: word i of r is written after words i of
    // a and b have been read, so r may be either operand.
    uint64_t carry = 0;
    for (uint32_t i = 0; i < ls; ++i) {
        const uint64_t t = static_cast<uint64_t>(longer.words_[i]) + shorter.words_[i] + carry;
        r.words_[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    for (uint32_t i = ls; i < ll; ++i) {
        const uint64_t t = static_cast<uint64_t>(longer.words_[i]) + carry;
        r.words_[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    if (carry == 0) {
        BigNumberAccess::Commit(r, ll);
        return true;
    }
    // A carry out of a full-capacity number cannot be stored, so the result is wiped and false is
    // returned.
    if (ll == kCapacityWords) {
        BigNumberAccess::Commit(r, ll);
        r.Wipe();
        return false;
    }
    // Example: 0xFFFFFFFF + 1 leaves word 0 at 0 with carry 1, which becomes a new top word,
    // giving length 2.
    r.words_[ll] = 1;
    BigNumberAccess::Commit(r, ll + 1);
    return true;
}

bool CBigNumber::Subtract(CBigNumber& r, const CBigNumber& a, const CBigNumber& b) noexcept
{
    // A negative result is not representable. r becomes empty, without being wiped, and false is
    // returned.
    if (Compare(a, b) < 0) {
        r.length_ = 0;
        return false;
    }
    const uint32_t la = a.length_;
    const uint32_t lb = b.length_;
    uint64_t borrow = 0;
    for (uint32_t i = 0; i < lb; ++i) {
        const uint64_t t = static_cast<uint64_t>(a.words_[i]) - b.words_[i] - borrow;
        r.words_[i] = static_cast<uint32_t>(t);
        // A negative 64-bit difference wraps around, so its top bit is the borrow. Example: 0 - 1
        // gives word 0xFFFFFFFF and borrow 1.
        borrow = t >> 63;
    }
    for (uint32_t i = lb; i < la; ++i) {
        const uint64_t t = static_cast<uint64_t>(a.words_[i]) - borrow;
        r.words_[i] = static_cast<uint32_t>(t);
        borrow = t >> 63;
    }
    BigNumberAccess::Commit(r, la);
    return true;
}

bool CBigNumber::Multiply(CBigNumber& r, const CBigNumber& a, const CBigNumber& b) noexcept
{
    const uint32_t la = a.length_;
    const uint32_t lb = b.length_;
    if (la == 0 || lb == 0) {
        r.length_ = 0;
        return true;
    }
    // The product goes to a temporary first, so r may be a or b.
    uint32_t product[BigWords::kWideWords];
    // Squaring the same object takes BigWords::Square instead of a general product.
    if (&a == &b) {
        BigWords::Square(product, a.words_, la);
    } else {
        BigWords::Multiply(product, a.words_, la, b.words_, lb);
    }
    // The la + lb product words may have leading zeros, which Significant trims off before the
    // capacity check.
    const uint32_t lp = BigWords::Significant(product, la + lb);
    bool fits = lp <= kCapacityWords;
    if (fits) {
        for (uint32_t i = 0; i < lp; ++i)
            r.words_[i] = product[i];
        BigNumberAccess::Commit(r, lp);
    } else {
        r.length_ = 0;
    }
    // The whole temporary is scrubbed whether or not the product fit.
    SecureZero(product, (la + lb) * sizeof(uint32_t));
    return fits;
}

bool CBigNumber::ShiftLeft(uint32_t k) noexcept
{
    if (length_ == 0)
        return true;
    const uint32_t wordShift = k / 32;
    const uint32_t bitShift = k % 32;
    if (bitShift != 0) {
        // out holds the bits pushed past the top word. If it is nonzero at full capacity, there is
        // nowhere to put it, so the number is wiped.
        const uint32_t out = words_[length_ - 1] >> (32 - bitShift);
        if (out != 0 && length_ == kCapacityWords) {
            Wipe();
            return false;
        }
        // The loop runs top-down so that each word reads its lower neighbour before that neighbour
        // is shifted.
        for (uint32_t i = length_ - 1; i > 0; --i)
            words_[i] = (words_[i] << bitShift) | (words_[i - 1] >> (32 - bitShift));
        words_[0] <<= bitShift;
        if (out != 0) {
            words_[length_] = out;
            BigNumberAccess::Commit(*this, length_ + 1);
        }
    }
    return ShiftLeftWords(wordShift);
}

bool CBigNumber::ShiftLeftWords(uint32_t k) noexcept
{
    if (length_ == 0 || k == 0)
        return true;
    // Written as a subtraction so that length_ + k cannot wrap around for a huge k.
    if (k > kCapacityWords - length_) {
        Wipe();
        return false;
    }
    // Words are moved top-down so that no source word is overwritten before it is read.
    for (uint32_t i = length_; i-- > 0;)
        words_[i + k] = words_[i];
    for (uint32_t i = 0; i < k; ++i)
        words_[i] = 0;
    BigNumberAccess::Commit(*this, length_ + k);
    return true;
}

void CBigNumber::ShiftRight(uint32_t k) noexcept
{
    const uint32_t bitShift = k % 32;
    const uint32_t wordShift = k / 32;
    // A shift past every word leaves zero. Example: k = 36 gives bitShift 4 and wordShift 1.
    if (wordShift >= length_) {
        length_ = 0;
        return;
    }
    if (bitShift != 0) {
        // The loop runs bottom-up so that each word takes bits from its upper neighbour before
        // that neighbour is shifted.
        for (uint32_t i = 0; i + 1 < length_; ++i)
            words_[i] = (words_[i] >> bitShift) | (words_[i + 1] << (32 - bitShift));
        words_[length_ - 1] >>= bitShift;
    }
    const uint32_t remaining = length_ - wordShift;
    for (uint32_t i = 0; i < remaining; ++i)
        words_[i] = words_[i + wordShift];
    BigNumberAccess::Commit(*this, remaining);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
