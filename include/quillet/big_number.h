// CBigNumber: an unsigned integer of fixed capacity for RSA and for the
// INTEGER fields of certificates and requests.
//
// A number is 129 little-endian 32-bit words held inline (4128 bits), a
// length (count of significant words, no leading zero words; 0 is the value
// zero) and a high-water mark (the largest length the number has had). No
// operation allocates memory: every number, temporaries included, lives in
// its owner or on the stack. Because the same type carries private key
// material, Wipe zeroes every word up to the high-water mark, the destructor
// wipes, and every temporary inside the operations below is wiped before it
// goes out of scope, on every path.
//
// Sizes. Modular operations are meant for moduli of at most 64 words
// (2048 bits), so that the product of two residues plus one normalisation
// word fits in a number. Larger in-capacity operands still give correct
// results (the operations work in wider internal scratch), they are only
// slower. No operation ever writes beyond a number's 129 words: an operation
// whose exact result would not fit returns false and sets its result to zero
// (see each operation); in-contract callers never see that.
//
// Results may be the same object as an operand unless stated otherwise.
// Division by zero (d = 0, w = 0, m = 0) is outside every contract; it does
// not trap and gives the documented placeholder results.
#pragma once

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CMontgomeryConstants;

class CBigNumber {
public:
    static constexpr uint32_t kCapacityWords = 129;
    static constexpr uint32_t kCapacityBits = kCapacityWords * 32;
    // Largest byte string FromBytes accepts.
    static constexpr uint32_t kMaxBytes = kCapacityWords * 4;
    // Largest modulus (in words) that modular operations are sized for.
    static constexpr uint32_t kMaxModulusWords = 64;
    static_assert(2 * kMaxModulusWords + 1 <= kCapacityWords,
                  "a product of two residues plus a normalisation word must fit");

    // Zero (length 0, high-water 0).
    CBigNumber() noexcept = default;
    // Copies the length and the significant words; the high-water mark of
    // the copy starts at its length.
    CBigNumber(const CBigNumber& other) noexcept;
    // Copies the length and the significant words; self-assignment does
    // nothing. Words above the new length keep what they held and stay
    // covered by the high-water mark.
    CBigNumber& operator=(const CBigNumber& other) noexcept;
    // Wipes.
    ~CBigNumber();

    // Big-endian unsigned bytes (leading zero bytes allowed; n = 0 gives 0).
    // More than kMaxBytes bytes: false and the number is unchanged.
    [[nodiscard]] bool FromBytes(const uint8_t* bytes, uint32_t n) noexcept;
    // Writes exactly n bytes: the low n bytes of the value, big-endian,
    // zero-filled on the left; higher bytes are dropped.
    void ToBytes(uint8_t* out, uint32_t n) const noexcept;
    void FromUInt32(uint32_t v) noexcept;
    // The low 32 bits.
    uint32_t ToUInt32() const noexcept;
    // 2^k. k at or above kCapacityBits: false and the number is zero.
    bool SetPowerOfTwo(uint32_t k) noexcept;

    // Position of the highest set bit plus one; 0 for zero.
    uint32_t GetBitLength() const noexcept;
    // Number of significant words (0 for zero).
    uint32_t GetWordCount() const noexcept { return length_; }
    // Word i (least significant first); 0 at or above the length.
    uint32_t GetWord(uint32_t i) const noexcept { return i < length_ ? words_[i] : 0; }
    // The largest length the number has had (what Wipe clears).
    uint32_t GetHighWater() const noexcept { return highWater_; }
    // Bit k (0 is the least significant).
    [[nodiscard]] bool TestBit(uint32_t k) const noexcept;
    // True for zero and for even values.
    [[nodiscard]] bool IsEven() const noexcept { return length_ == 0 || (words_[0] & 1u) == 0; }
    [[nodiscard]] bool IsZero() const noexcept { return length_ == 0; }

    // -1, 0 or +1: a longer value is the larger; equal lengths compare word
    // by word from the top.
    static int Compare(const CBigNumber& a, const CBigNumber& b) noexcept;
    // a <= b.
    [[nodiscard]] static bool LessOrEqual(const CBigNumber& a, const CBigNumber& b) noexcept;

    // r = a + b; a final carry becomes a new top word. A carry beyond the
    // capacity: false and r = 0.
    static bool Add(CBigNumber& r, const CBigNumber& a, const CBigNumber& b) noexcept;
    // r = a - b and true; if a < b, r = 0 and false.
    static bool Subtract(CBigNumber& r, const CBigNumber& a, const CBigNumber& b) noexcept;
    // r = a * b (zero if either is zero). A product beyond the capacity:
    // false and r = 0.
    static bool Multiply(CBigNumber& r, const CBigNumber& a, const CBigNumber& b) noexcept;
    // q = floor(a / d), r = a mod d; q and r must be different objects.
    // d = 0: q = 0, r = a.
    static void Divide(CBigNumber& q, CBigNumber& r, const CBigNumber& a,
                       const CBigNumber& d) noexcept;
    // r = a mod m (the quotient is computed and wiped). m = 0: r = a.
    static void Mod(CBigNumber& r, const CBigNumber& a, const CBigNumber& m) noexcept;
    // q = floor(a / w), remainder returned. w = 0: q = 0, returns 0.
    static uint32_t DivideByWord(CBigNumber& q, const CBigNumber& a, uint32_t w) noexcept;

    // Shift left by k bits (for k below 32 a carried-out word is appended;
    // larger k also moves whole words). A result beyond the capacity: false
    // and the number is zero.
    bool ShiftLeft(uint32_t k) noexcept;
    // Shift left by k whole words (k zero words inserted at the bottom).
    // A result beyond the capacity: false and the number is zero.
    bool ShiftLeftWords(uint32_t k) noexcept;
    // Shift right by k bits; shifting out all words gives zero.
    void ShiftRight(uint32_t k) noexcept;

    // r = b^e mod m; e = 0 gives 1 (0 when m = 1). A base that is not below
    // m is reduced first. m = 0: r = 0.
    static void ModExp(CBigNumber& r, const CBigNumber& b, const CBigNumber& e,
                       const CBigNumber& m) noexcept;
    // The same with the Montgomery constants of m made once beforehand
    // (CMontgomeryConstants::Set(m)), which saves a long division per call.
    // Constants made for another modulus (or none) are ignored.
    static void ModExp(CBigNumber& r, const CBigNumber& b, const CBigNumber& e, const CBigNumber& m,
                       const CMontgomeryConstants& constants) noexcept;
    // r = a^-1 mod m when gcd(a, m) = 1. No failure is reported when a is
    // not invertible (the result is then meaningless). m = 0: r = 0.
    static void ModInverse(CBigNumber& r, const CBigNumber& a, const CBigNumber& m) noexcept;
    // Greatest common divisor; gcd(a, 0) = a.
    static void GCD(CBigNumber& r, const CBigNumber& a, const CBigNumber& b) noexcept;

    // Probable-prime test for odd n: trial division by the odd primes below
    // 8192, then Miller-Rabin with the bases 5, 7 and 11. n <= 1 is not
    // prime; 2 is prime and every other even number is not.
    [[nodiscard]] bool IsProbablePrime() const noexcept;
    // The same test of n, for callers that write IsProbablePrime(n).
    [[nodiscard]] static bool IsProbablePrime(const CBigNumber& n) noexcept
    {
        return n.IsProbablePrime();
    }

    // Zeroes words 0 .. high-water - 1; the value becomes zero.
    void Wipe() noexcept;

private:
    friend struct BigNumberAccess;

    uint32_t words_[kCapacityWords];
    uint32_t length_ = 0;
    uint32_t highWater_ = 0;
};

// What ModExp can keep for a modulus it meets again and again (the public
// modulus of an imported key): R^2 mod m for R = 2^(64 ceil(w / 2)), w the
// modulus's word count, which brings a base into Montgomery form with one
// product instead of a long division. The constants hold a copy of their
// modulus, and ModExp uses them only for that modulus. Sized for moduli of
// up to kMaxModulusWords words; the destructor and Clear wipe.
class CMontgomeryConstants {
public:
    CMontgomeryConstants() noexcept = default;
    CMontgomeryConstants(const CMontgomeryConstants&) = delete;
    CMontgomeryConstants& operator=(const CMontgomeryConstants&) = delete;
    ~CMontgomeryConstants() { Clear(); }

    // True for an odd m of at most kMaxModulusWords words; otherwise false
    // and the constants are cleared (ModExp then ignores them).
    bool Set(const CBigNumber& m) noexcept;
    void Clear() noexcept;
    // Whether the constants were made for m.
    [[nodiscard]] bool IsFor(const CBigNumber& m) const noexcept;

private:
    friend struct BigNumberAccess;

    uint64_t rSquared_[CBigNumber::kMaxModulusWords / 2] = {};
    uint32_t modulus_[CBigNumber::kMaxModulusWords] = {};
    uint32_t modulusWords_ = 0;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
