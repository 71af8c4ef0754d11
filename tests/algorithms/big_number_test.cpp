// CBigNumber: the listed cases, the capacity guards, aliasing, wiping, and
// the arithmetic checked against Python's integers on random operands up to
// 2048-bit moduli (tests/data/bignum, made by scripts/gen-bignum-vectors.py).
#include "quillet/big_number.h"

#include "crypto/algorithms/big_number_montgomery.h"

#include "support/montgomery_paths.h"
#include "support/vector_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using Kestrav::Platform::Security::Crypto::Quillet::CBigNumber;
using VelmoraTest::Hex;
using VelmoraTest::LoadVectorFile;
using VelmoraTest::ToHex;

// Appends the file name to the bignum data folder under the build-time source directory, so every
// vector file is looked up in one fixed place.
std::string DataPath(const char* name)
{
    return std::string(VELMORA_SOURCE_DIR) + "/tests/data/bignum/" + name;
}

// Parses the hex text into big-endian bytes and loads them. If FromBytes refuses them (more than
// 516 bytes), the failure is recorded with the hex text, and the returned number is whatever the
// refused call left in a fresh number.
CBigNumber FromHexNumber(const std::string& hex)
{
    const std::vector<uint8_t> bytes = Hex(hex);
    CBigNumber x;
    EXPECT_TRUE(x.FromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()))) << hex;
    return x;
}

// Writes v as eight big-endian bytes, most significant first: byte i takes bits 63 - 8i down to 56
// - 8i, so 0x0102 becomes 00 00 00 00 00 00 01 02. The FromBytes result can be ignored because
// eight bytes is far below the limit.
CBigNumber Number(uint64_t v)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    CBigNumber x;
    (void)x.FromBytes(bytes, 8);
    return x;
}

// Minimal big-endian hex of a value ("00" for zero), as the vectors write it.
std::string Hex(const CBigNumber& x)
{
    // Rounds the bit length up to whole bytes, so there is never a leading zero byte. For example,
    // a 33-bit value gives 5 bytes.
    const uint32_t n = (x.GetBitLength() + 7) / 8;
    // Zero has bit length 0 and so no bytes, but the vector files write it as "00".
    if (n == 0)
        return "00";
    std::vector<uint8_t> bytes(n);
    x.ToBytes(bytes.data(), n);
    return ToHex(bytes);
}

// Strips leading "00" pairs while more than two characters remain, so "0000" becomes "00", "00"
// stays as it is, and "00ab" becomes "ab". This matches what Hex(CBigNumber) produces for zero.
// Only whole byte pairs are stripped, so "0a" is left unchanged.
std::string Canonical(const std::string& hex)
{
    std::size_t i = 0;
    while (i + 2 < hex.size() && hex[i] == '0' && hex[i + 1] == '0')
        i += 2;
    return hex.substr(i);
}

// No leading zero word, whatever produced the number.
void ExpectNormalised(const CBigNumber& x)
{
    // Zero may have no words at all, so the top word is checked only when words exist. The second
    // check keeps the word count within the high water, which is the most words ever used and
    // which wiping relies on.
    if (x.GetWordCount() > 0) {
        EXPECT_NE(x.GetWord(x.GetWordCount() - 1), 0u);
    }
    EXPECT_LE(x.GetWordCount(), x.GetHighWater());
}

TEST(BigNumberBytes, ConversionsTable)
{
    const uint8_t leadingZeros[] = {0, 0, 1};
    CBigNumber x;
    // Leading zero bytes are dropped: 00 00 01 is held as a single word with value 1.
    ASSERT_TRUE(x.FromBytes(leadingZeros, 3));
    EXPECT_EQ(x.GetWordCount(), 1u);
    EXPECT_EQ(x.ToUInt32(), 1u);

    // A null pointer with length 0 is accepted and gives zero, which has bit length 0 and counts
    // as even.
    ASSERT_TRUE(x.FromBytes(nullptr, 0));
    EXPECT_TRUE(x.IsZero());
    EXPECT_EQ(x.GetBitLength(), 0u);
    EXPECT_TRUE(x.IsEven());

    const uint8_t five[] = {1, 2, 3, 4, 5};
    // Words are 32 bits wide, so five bytes need two words: the low word is 0x02030405 and the
    // high word is 0x01.
    ASSERT_TRUE(x.FromBytes(five, 5));
    EXPECT_EQ(x.GetWordCount(), 2u);
    uint8_t out[6];
    // A 4-byte buffer receives only the low 4 bytes, dropping the 01. A 6-byte buffer is padded
    // with one leading zero. ToUInt32 likewise returns only the low word. The bit length is 33
    // because the top byte 0x01 sits at bit 32.
    x.ToBytes(out, 4);
    EXPECT_EQ(ToHex(out, 4), "02030405");
    x.ToBytes(out, 6);
    EXPECT_EQ(ToHex(out, 6), "000102030405");
    EXPECT_EQ(x.ToUInt32(), 0x02030405u);
    EXPECT_EQ(x.GetBitLength(), 33u);

    x.FromUInt32(1);
    x.ToBytes(out, 6);
    EXPECT_EQ(ToHex(out, 6), "000000000001");
    x.FromUInt32(0);
    EXPECT_TRUE(x.IsZero());

    // 2^4127 has bit length 4128 = 129 × 32, which is exactly the capacity, so it occupies every
    // word.
    ASSERT_TRUE(x.SetPowerOfTwo(4127));
    EXPECT_EQ(x.GetBitLength(), 4128u);
    EXPECT_TRUE(x.TestBit(4127));
    EXPECT_FALSE(x.TestBit(4126));
    EXPECT_EQ(x.GetWordCount(), CBigNumber::kCapacityWords);
}

TEST(BigNumberBytes, FromBytesTakesAtMost516Bytes)
{
    // 129 words × 4 bytes = 516 bytes. A 517-byte input is refused before any change, so x keeps
    // its value 7 and its single word.
    std::vector<uint8_t> bytes(517, 0xAB);
    CBigNumber x;
    x.FromUInt32(7);
    EXPECT_FALSE(x.FromBytes(bytes.data(), 517));
    EXPECT_EQ(x.ToUInt32(), 7u); // unchanged
    EXPECT_EQ(x.GetWordCount(), 1u);
    ASSERT_TRUE(x.FromBytes(bytes.data(), 516));
    // 516 bytes of 0xAB set the very top bit, so the bit length is 4128.
    EXPECT_EQ(x.GetBitLength(), 4128u);
    // Leading zero bytes count against the limit too, but not the value.
    bytes.assign(516, 0);
    bytes.back() = 9;
    ASSERT_TRUE(x.FromBytes(bytes.data(), 516));
    // 515 zero bytes followed by 9 are normalised down to one word.
    EXPECT_EQ(x.GetWordCount(), 1u);
    EXPECT_EQ(x.ToUInt32(), 9u);
}

TEST(BigNumberArithmetic, ListedCases)
{
    CBigNumber r;
    CBigNumber q;
    r.FromUInt32(99);
    // 3 - 5 would be negative, so Subtract returns false and leaves zero in r, not its earlier 99.
    // The 5 - 5 case succeeds and also gives zero.
    EXPECT_FALSE(CBigNumber::Subtract(r, Number(3), Number(5)));
    EXPECT_TRUE(r.IsZero());
    EXPECT_TRUE(CBigNumber::Subtract(r, Number(5), Number(5)));
    EXPECT_TRUE(r.IsZero());

    CBigNumber two64;
    two64.SetPowerOfTwo(64);
    // 2^64 = (2^32 + 1)(2^32 - 1) + 1, so the quotient is 0x100000001 and the remainder is 1.
    CBigNumber::Divide(q, r, two64, Number(0xFFFFFFFF));
    EXPECT_EQ(Hex(q), "0100000001");
    EXPECT_EQ(Hex(r), "01");
    // When the dividend is below the divisor, the quotient is zero and the remainder is the
    // dividend itself.
    CBigNumber::Divide(q, r, Number(5), Number(7));
    EXPECT_TRUE(q.IsZero());
    EXPECT_EQ(r.ToUInt32(), 5u);

    // 4^13 = 67108864 = 497 × 135027 + 445.
    CBigNumber::ModExp(r, Number(4), Number(13), Number(497));
    EXPECT_EQ(r.ToUInt32(), 445u);
    // A zero exponent gives 1 for any modulus above 1.
    CBigNumber::ModExp(r, Number(4), Number(0), Number(497));
    EXPECT_EQ(Hex(r), "01");
    // Montgomery constants cannot be set for an even modulus (Set(498) fails below), yet the plain
    // residue is still produced: 67108864 = 498 × 134756 + 376.
    CBigNumber::ModExp(r, Number(4), Number(13), Number(498)); // even modulus
    EXPECT_EQ(r.ToUInt32(), 376u);

    // 3 × 5 = 15 = 2 × 7 + 1, and 17 × 2753 = 46801 = 15 × 3120 + 1.
    CBigNumber::ModInverse(r, Number(3), Number(7));
    EXPECT_EQ(r.ToUInt32(), 5u);
    CBigNumber::ModInverse(r, Number(17), Number(3120));
    EXPECT_EQ(r.ToUInt32(), 2753u);

    // gcd(0, 0) is taken as 0, and gcd(12, 0) = 12.
    CBigNumber::GCD(r, Number(0), Number(0));
    EXPECT_TRUE(r.IsZero());
    CBigNumber::GCD(r, Number(12), Number(0));
    EXPECT_EQ(r.ToUInt32(), 12u);

    // 2^64 = 3 × 0x5555555555555555 + 1. The quotient goes into q and the remainder is returned.
    EXPECT_EQ(CBigNumber::DivideByWord(q, two64, 3), 1u);
    EXPECT_EQ(Hex(q), "5555555555555555");

    // Both values have their top and bottom bits set. Compare returns -1, 0 or 1. The last
    // comparison is between a two-word value and a one-word value.
    CBigNumber a = Number(0x8000000000000001);
    CBigNumber b = Number(0x8000000000000001);
    EXPECT_EQ(CBigNumber::Compare(a, b), 0);
    EXPECT_TRUE(CBigNumber::LessOrEqual(a, b));
    EXPECT_EQ(CBigNumber::Compare(a, Number(0x8000000000000002)), -1);
    EXPECT_EQ(CBigNumber::Compare(a, Number(0xFFFFFFFF)), 1);
}

TEST(BigNumberArithmetic, ShiftsTable)
{
    // Each row gives a value loaded through Number, the shift direction, the shift count, and the
    // expected hex. The expected hex may carry leading zero pairs, which Canonical strips.
    struct Row {
        uint64_t value;
        bool left;
        uint32_t k;
        const char* expected;
    };
    // 0x1234567890ABCDEF is 61 bits long, so shifting right by 61 or more must give zero with no
    // words left over. Shifting zero left must not gain a word.
    const Row rows[] = {
        {0x80000001, true, 1, "0100000002"}, // carried-out word appended
        {0x80000001, true, 31, "4000000080000000"},
        {0x12345678, true, 64, "123456780000000000000000"},
        {0x1234567890ABCDEF, false, 4, "01234567890abcde"},
        {0x1234567890ABCDEF, false, 32, "12345678"},
        {0x1234567890ABCDEF, false, 36, "01234567"},
        {0x1234567890ABCDEF, false, 61, "00"},
        {0x1234567890ABCDEF, false, 64, "00"},
        {0x1234567890ABCDEF, false, 1000, "00"},
        {0, true, 5, "00"},
    };
    for (const Row& row : rows) {
        CBigNumber x = Number(row.value);
        if (row.left) {
            // Only a left shift can exceed capacity, so only it reports success.
            EXPECT_TRUE(x.ShiftLeft(row.k));
        } else {
            x.ShiftRight(row.k);
        }
        EXPECT_EQ(Hex(x), Canonical(row.expected))
            << row.value << (row.left ? " << " : " >> ") << row.k;
        // Right shifts that drop whole words (such as >> 36, which leaves one word) must not leave
        // a zero top word behind.
        ExpectNormalised(x);
    }
    CBigNumber x = Number(0xABCD);
    // Shifting by two words multiplies by 2^64, which appends 16 zero hex digits.
    EXPECT_TRUE(x.ShiftLeftWords(2));
    EXPECT_EQ(Hex(x), "abcd0000000000000000");
}

// Results beyond the 129-word capacity are refused, never written past it.
TEST(BigNumberCapacity, OverflowingResultsAreRefused)
{
    // full is 2^4127, only the top bit of the last word. fullOnes is 2^4128 - 1, with every bit
    // set.
    CBigNumber full;
    full.SetPowerOfTwo(CBigNumber::kCapacityBits - 1);
    CBigNumber fullOnes;
    std::vector<uint8_t> ones(CBigNumber::kMaxBytes, 0xFF);
    (void)fullOnes.FromBytes(ones.data(), CBigNumber::kMaxBytes);

    CBigNumber r;
    // fullOnes + 1 = 2^4128 would need a 130th word, so it is refused and r is left zero. full + 1
    // still fits in 129 words.
    EXPECT_FALSE(CBigNumber::Add(r, fullOnes, Number(1)));
    EXPECT_TRUE(r.IsZero());
    EXPECT_TRUE(CBigNumber::Add(r, full, Number(1)));
    EXPECT_EQ(r.GetWordCount(), CBigNumber::kCapacityWords);

    // full × 2 = 2^4128 does not fit, so it is refused and r is zeroed.
    EXPECT_FALSE(CBigNumber::Multiply(r, full, Number(2)));
    EXPECT_TRUE(r.IsZero());
    CBigNumber half;
    half.SetPowerOfTwo(2063);
    EXPECT_TRUE(CBigNumber::Multiply(r, half, half)); // 2^4126 fits
    EXPECT_EQ(r.GetBitLength(), 4127u);
    CBigNumber over;
    over.SetPowerOfTwo(2064);
    EXPECT_FALSE(CBigNumber::Multiply(r, over, over)); // 2^4128 does not
    EXPECT_TRUE(r.IsZero());

    CBigNumber x = full;
    // Shifting the top bit out is refused and zeroes x.
    EXPECT_FALSE(x.ShiftLeft(1));
    EXPECT_TRUE(x.IsZero());
    x = Number(1);
    // Shifting 1 left by 129 words would need 130 words. Shifting by 128 words puts the 1 into the
    // last word, so it fits. SetPowerOfTwo(4128) needs bit 4128 and is refused.
    EXPECT_FALSE(x.ShiftLeftWords(CBigNumber::kCapacityWords));
    EXPECT_TRUE(x.IsZero());
    x = Number(1);
    EXPECT_TRUE(x.ShiftLeftWords(CBigNumber::kCapacityWords - 1));
    EXPECT_FALSE(x.SetPowerOfTwo(CBigNumber::kCapacityBits));
    EXPECT_TRUE(x.IsZero());

    // Modular operations on full-capacity operands are exact (internal
    // scratch is wider than a number): (2^4128 - 1)^2 mod (2^4127 + 1).
    CBigNumber m = full;
    // This makes m = 2^4127 + 1, which is odd. m is both the result and an operand here.
    CBigNumber::Add(m, m, Number(1));
    CBigNumber::ModExp(r, fullOnes, Number(2), m);
    // 2^4128 - 1 = 2 (2^4127 + 1) - 3, so the square is 9 mod m.
    EXPECT_EQ(Hex(r), "09");
}

// Division by zero is outside the contract; it must not trap.
TEST(BigNumberCapacity, ZeroDivisorDoesNotTrap)
{
    CBigNumber q;
    CBigNumber r;
    // With a zero divisor, Divide gives quotient 0 and keeps the dividend as remainder,
    // DivideByWord returns 0, and ModExp and ModInverse give zero.
    CBigNumber::Divide(q, r, Number(10), Number(0));
    EXPECT_TRUE(q.IsZero());
    EXPECT_EQ(r.ToUInt32(), 10u);
    EXPECT_EQ(CBigNumber::DivideByWord(q, Number(10), 0), 0u);
    CBigNumber::ModExp(r, Number(3), Number(3), Number(0));
    EXPECT_TRUE(r.IsZero());
    CBigNumber::ModInverse(r, Number(3), Number(0));
    EXPECT_TRUE(r.IsZero());
}

TEST(BigNumberArithmetic, ResultMayBeAnOperand)
{
    // The operands span several words: a is 160 bits, b is 96 bits and m is 128 bits. Each check
    // computes into a separate result first, then repeats the call with the result aliased to an
    // operand.
    const CBigNumber a = FromHexNumber("f1e2d3c4b5a6978812345678abcdef0123456789");
    const CBigNumber b = FromHexNumber("0fedcba98765432100112233");
    const CBigNumber m = FromHexNumber("c3a5f00f12345678abcdef0123456789"); // odd

    CBigNumber expected;
    CBigNumber x = a;
    CBigNumber::Add(expected, a, b);
    CBigNumber::Add(x, x, b);
    EXPECT_EQ(Hex(x), Hex(expected));

    x = a;
    CBigNumber::Subtract(expected, a, b);
    CBigNumber::Subtract(x, x, b);
    EXPECT_EQ(Hex(x), Hex(expected));

    x = b;
    CBigNumber::Multiply(expected, a, b);
    CBigNumber::Multiply(x, a, x);
    EXPECT_EQ(Hex(x), Hex(expected));
    x = a;
    CBigNumber::Multiply(expected, a, a);
    // All three arguments are the same object here.
    CBigNumber::Multiply(x, x, x);
    EXPECT_EQ(Hex(x), Hex(expected));

    CBigNumber q;
    CBigNumber r;
    CBigNumber::Divide(q, r, a, b);
    CBigNumber qa = a;
    CBigNumber rb = b;
    CBigNumber::Divide(qa, rb, qa, rb); // quotient into the dividend, remainder into the divisor
    EXPECT_EQ(Hex(qa), Hex(q));
    EXPECT_EQ(Hex(rb), Hex(r));

    CBigNumber base;
    // base = a mod m, so base is already below m for the ModExp and ModInverse calls that follow.
    CBigNumber::Mod(base, a, m);
    CBigNumber::ModExp(expected, base, b, m);
    x = base;
    CBigNumber::ModExp(x, x, b, m);
    EXPECT_EQ(Hex(x), Hex(expected));
    x = m;
    // Here the result aliases the modulus.
    CBigNumber::ModExp(x, base, b, x);
    EXPECT_EQ(Hex(x), Hex(expected));

    CBigNumber::ModInverse(expected, base, m);
    x = base;
    CBigNumber::ModInverse(x, x, m);
    EXPECT_EQ(Hex(x), Hex(expected));
}

// A base not below the modulus is reduced first, also for e = 1.
TEST(BigNumberArithmetic, ModExpReducesLargeBase)
{
    CBigNumber r;
    // 500 mod 497 = 3, which is returned even for exponent 1.
    CBigNumber::ModExp(r, Number(500), Number(1), Number(497));
    EXPECT_EQ(r.ToUInt32(), 3u);
    // 501 mod 498 = 3, and 3^2 = 9, on the even-modulus path.
    CBigNumber::ModExp(r, Number(501), Number(2), Number(498));
    EXPECT_EQ(r.ToUInt32(), 9u);
    // Modulo 1 every power is 0, the true residue, also for e = 0.
    for (uint32_t e : {0u, 1u, 65537u}) {
        CBigNumber::ModExp(r, Number(5), Number(e), Number(1));
        EXPECT_TRUE(r.IsZero()) << e;
    }
}

// Kept Montgomery constants are used only for the modulus they were made
// for: another modulus of the same size, an even one, or none give the
// plain result.
TEST(BigNumberArithmetic, ModExpIgnoresConstantsOfAnotherModulus)
{
    using Kestrav::Platform::Security::Crypto::Quillet::CMontgomeryConstants;
    CMontgomeryConstants constants;
    // Set refuses the even modulus 498 and leaves the constants matching no modulus.
    EXPECT_FALSE(constants.Set(Number(498)));
    EXPECT_FALSE(constants.IsFor(Number(498)));
    ASSERT_TRUE(constants.Set(Number(497)));
    EXPECT_TRUE(constants.IsFor(Number(497)));
    EXPECT_FALSE(constants.IsFor(Number(499)));
    CBigNumber r;
    // 5^3 = 125 is below 499, so the only way to get exactly 125 is for the constants kept for 497
    // not to be applied.
    CBigNumber::ModExp(r, Number(5), Number(3), Number(499), constants); // same size, other modulus
    EXPECT_EQ(r.ToUInt32(), 125u);
    CBigNumber::ModExp(r, Number(5), Number(3), Number(498), constants);
    EXPECT_EQ(r.ToUInt32(), 125u);
    // Here the constants match the modulus: 900 - 497 = 403.
    CBigNumber::ModExp(r, Number(30), Number(2), Number(497), constants); // 900 mod 497
    EXPECT_EQ(r.ToUInt32(), 403u);
    // After Clear, the constants match no modulus.
    constants.Clear();
    EXPECT_FALSE(constants.IsFor(Number(497)));
}

// Destruction and Wipe clear every word the number has ever used, also
// those above a later, shorter value.
TEST(BigNumberWipe, ClearsUpToHighWater)
{
    // The storage is zeroed and the number is built in place, so the raw bytes can be read after
    // the explicit destructor call. The check reads the first 64 × 4 bytes.
    alignas(CBigNumber) unsigned char storage[sizeof(CBigNumber)];
    std::memset(storage, 0, sizeof(storage));
    auto* x = new (storage) CBigNumber;
    // 256 bytes of 0x5A fill 64 words, so the high water becomes 64.
    std::vector<uint8_t> secret(256, 0x5A);
    (void)x->FromBytes(secret.data(), 256);
    EXPECT_EQ(x->GetHighWater(), 64u);
    *x = Number(3); // shorter value: words 1 .. 63 still hold the secret
    EXPECT_EQ(x->GetWordCount(), 1u);
    EXPECT_EQ(x->GetHighWater(), 64u);
    x->~CBigNumber();
    for (std::size_t i = 0; i < 64 * sizeof(uint32_t); ++i)
        ASSERT_EQ(storage[i], 0) << "byte " << i;

    CBigNumber y;
    (void)y.FromBytes(secret.data(), 8);
    // The copy's high water comes from its own 8 bytes (2 words). Wiping y must leave the copy's
    // value intact.
    CBigNumber copy(y);
    EXPECT_EQ(copy.GetHighWater(), 2u);
    y.Wipe();
    EXPECT_TRUE(y.IsZero());
    EXPECT_EQ(Hex(copy), "5a5a5a5a5a5a5a5a");
}

// The Montgomery context of a modulus (a secret prime in the private
// operations) leaves nothing behind: not the modulus, not the products in
// its scratch, not -N^-1 mod 2^64, which holds the low 64 bits of N.
TEST(BigNumberWipe, MontgomeryContextWipesEveryMember)
{
    using Kestrav::Platform::Security::Crypto::Quillet::CMontgomery;
    using Kestrav::Platform::Security::Crypto::Quillet::MontValue;
    // The storage is zeroed first, so every byte, padding included, must read zero after
    // destruction. Square and Multiply run first so that the context's scratch holds products.
    alignas(CMontgomery) unsigned char storage[sizeof(CMontgomery)];
    std::memset(storage, 0, sizeof(storage));
    const uint32_t prime[4] = {0x89abcdefu, 0x01234567u, 0xdeadbeefu, 0xc0ffee01u};
    auto* mont = new (storage) CMontgomery(prime, 4);
    MontValue x{};
    x.limbs[0] = 0x1122334455667788u;
    x.limbs[1] = 0x0123456789abcdefu;
    mont->Square(x, x);
    mont->Multiply(x, x, x);
    mont->~CMontgomery();
    for (std::size_t i = 0; i < sizeof(storage); ++i)
        ASSERT_EQ(storage[i], 0) << "byte " << i;
}

void CheckArithmeticAgainstPythonIntegers()
{
    // Each record has the kind in fields[0], then the operands, then the expected results in hex.
    const auto records = LoadVectorFile(DataPath("arithmetic.txt"));
    // Requiring a minimum record count stops a truncated or empty file from passing with few or no
    // checks.
    ASSERT_GT(records.size(), 250u);
    for (const auto& rec : records) {
        const auto& f = rec.fields;
        const std::string& kind = rec.Kind();
        CBigNumber r;
        if (kind == "MUL") {
            ASSERT_EQ(f.size(), 4u) << rec.Where();
            CBigNumber a = FromHexNumber(f[1]);
            EXPECT_TRUE(CBigNumber::Multiply(r, a, FromHexNumber(f[2])));
            EXPECT_EQ(Hex(r), Canonical(f[3])) << rec.Where();
            // When both operands are the same text, the multiplication is repeated with one object
            // as both operands.
            if (f[1] == f[2]) {
                CBigNumber::Multiply(r, a, a); // the squaring path
                EXPECT_EQ(Hex(r), Canonical(f[3])) << rec.Where();
            }
        } else if (kind == "DIV") {
            ASSERT_EQ(f.size(), 5u) << rec.Where();
            CBigNumber q;
            CBigNumber::Divide(q, r, FromHexNumber(f[1]), FromHexNumber(f[2]));
            EXPECT_EQ(Hex(q), Canonical(f[3])) << rec.Where();
            EXPECT_EQ(Hex(r), Canonical(f[4])) << rec.Where();
            ExpectNormalised(q);
            // Mod must agree with the remainder from Divide.
            CBigNumber::Mod(r, FromHexNumber(f[1]), FromHexNumber(f[2]));
            EXPECT_EQ(Hex(r), Canonical(f[4])) << rec.Where();
        } else if (kind == "MODEXP") {
            ASSERT_EQ(f.size(), 5u) << rec.Where();
            CBigNumber::ModExp(r, FromHexNumber(f[1]), FromHexNumber(f[2]), FromHexNumber(f[3]));
            EXPECT_EQ(Hex(r), Canonical(f[4])) << rec.Where();
        } else if (kind == "MODINV") {
            ASSERT_EQ(f.size(), 4u) << rec.Where();
            CBigNumber::ModInverse(r, FromHexNumber(f[1]), FromHexNumber(f[2]));
            EXPECT_EQ(Hex(r), Canonical(f[3])) << rec.Where();
        } else if (kind == "GCD") {
            ASSERT_EQ(f.size(), 4u) << rec.Where();
            CBigNumber::GCD(r, FromHexNumber(f[1]), FromHexNumber(f[2]));
            EXPECT_EQ(Hex(r), Canonical(f[3])) << rec.Where();
        } else {
            ADD_FAILURE() << "unknown record " << kind << " at " << rec.Where();
        }
        // For DIV records, r holds Mod's result at this point.
        ExpectNormalised(r);
    }
}

TEST(BigNumberVectors, ArithmeticAgainstPythonIntegers)
{
    // Runs the whole vector file once for each Montgomery path the support helper selects.
    VelmoraTest::ForEachMontgomeryPath(&CheckArithmeticAgainstPythonIntegers);
}

TEST(BigNumberVectors, ProbablePrimes)
{
    const auto records = LoadVectorFile(DataPath("primes.txt"));
    // A minimum record count guards against a truncated or empty file.
    ASSERT_GT(records.size(), 40u);
    for (const auto& rec : records) {
        ASSERT_EQ(rec.fields.size(), 4u) << rec.Where();
        const CBigNumber n = FromHexNumber(rec.fields[1]);
        // fields[2] is "1" for a prime. fields[3] is a label that is printed when the check fails.
        EXPECT_EQ(CBigNumber::IsProbablePrime(n), rec.fields[2] == "1")
            << rec.fields[3] << " at " << rec.Where();
    }
}

} // namespace
