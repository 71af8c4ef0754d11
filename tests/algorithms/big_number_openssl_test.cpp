// CBigNumber against OpenSSL's BN on random operands (fixed seed) up to
// 2048-bit moduli: Multiply, Divide, Mod, ModExp (odd and even moduli),
// ModInverse, GCD. Operands are shaped to stress carries and quotient
// digits: runs of all-one words, runs of zero words, top words just above a
// power of two.
#include "quillet/big_number.h"

#include "crypto/algorithms/big_number_montgomery.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Kestrav::Platform::Security::Crypto::Quillet::CBigNumber;
using Kestrav::Platform::Security::Crypto::Quillet::CMontgomeryConstants;
namespace MontgomeryKernel = Kestrav::Platform::Security::Crypto::Quillet::MontgomeryKernel;

// Frees a BIGNUM held by Bn when it goes out of scope; BN_free does nothing on null.
struct BnDeleter {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
// Releases the BN_CTX pool that OpenSSL's multiply, divide, exponentiation, inverse and GCD calls
// take their temporaries from.
struct CtxDeleter {
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};

Bn NewBn() { return Bn(BN_new()); }

// A random value of exactly `bits` bits with one of a few word patterns.
std::vector<uint8_t> Shaped(std::mt19937_64& rng, uint32_t bits)
{
    // Returning early keeps n above zero below, where bytes[0] is always written.
    if (bits == 0)
        return {};
    const uint32_t n = (bits + 7) / 8;
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    // Each of three patterns is drawn one time in five; the other two draws leave the bytes
    // random.
    switch (rng() % 5) {
    case 0: // leading bytes all ones
        // At least 4 and at most 12 leading bytes become FF (fewer when n is smaller), since the
        // bound in the condition is drawn again on each test.
        for (uint32_t i = 0; i < n && i < 4 * (1 + rng() % 3); ++i)
            bytes[i] = 0xFF;
        break;
    case 1: // a run of zero bytes in the middle
        // Only above 8 bytes: start lies in 1..n-4 and length in 1..n-start-1, so the zero run
        // never touches byte 0 and ends by byte n-2.
        if (n > 8) {
            const uint32_t start = 1 + static_cast<uint32_t>(rng() % (n - 4));
            const uint32_t length = 1 + static_cast<uint32_t>(rng() % (n - start - 1));
            for (uint32_t i = start; i < start + length; ++i)
                bytes[i] = 0;
        }
        break;
    // Bytes 1 to 7 are cleared, so up to 56 zero bits follow the top byte before the random tail.
    case 2: // top just above a power of two
        for (uint32_t i = 1; i < n && i < 8; ++i)
            bytes[i] = 0;
        break;
    default: break;
    }
    // Bits left for the top byte: 33 bits give n = 5 and topBits = 33 - 32 = 1, so bytes[0] is
    // masked to 0x01 and then set to 0x01.
    const uint32_t topBits = bits - 8 * (n - 1); // 1..8
    bytes[0] = static_cast<uint8_t>(bytes[0] & ((1u << topBits) - 1));
    // Setting the highest allowed bit makes the value exactly bits long, whatever the pattern left
    // in byte 0.
    bytes[0] = static_cast<uint8_t>(bytes[0] | (1u << (topBits - 1)));
    return bytes;
}

// A refused load is recorded as a test failure without stopping the test, and the value is
// returned as it stands.
CBigNumber Ours(const std::vector<uint8_t>& bytes)
{
    CBigNumber x;
    EXPECT_TRUE(x.FromBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return x;
}

// Reads the same bytes into a BIGNUM as a big-endian number; the result of BN_bin2bn is not
// checked.
Bn Theirs(const std::vector<uint8_t>& bytes)
{
    Bn x = NewBn();
    BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), x.get());
    return x;
}

// Both sides are compared as hex text with leading zeros stripped; an all-zero string ends as a
// single 0, and the empty string a zero value gives becomes 0.
std::string Trimmed(std::string hex)
{
    while (hex.size() > 1 && hex[0] == '0')
        hex.erase(0, 1);
    return hex.empty() ? "0" : hex;
}

std::string HexOf(const CBigNumber& x)
{
    const uint32_t n = (x.GetBitLength() + 7) / 8;
    std::vector<uint8_t> bytes(n);
    x.ToBytes(bytes.data(), n);
    // Upper-case digits, as BN_bn2hex prints them.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return Trimmed(out);
}

std::string HexOf(const BIGNUM* x)
{
    // BN_bn2hex allocates the text, which goes back through OPENSSL_free once copied.
    char* text = BN_bn2hex(x);
    std::string out = text;
    OPENSSL_free(text);
    return Trimmed(out);
}

uint32_t RandomBits(std::mt19937_64& rng, uint32_t maxBits)
{
    // Sizes around word boundaries and common key lengths; one draw in three instead picks any
    // size from 1 to maxBits, and every result is capped at maxBits.
    static const uint32_t kSizes[] = {1,   31,  32,  33,   63,   64,   65,   96,  128,
                                      255, 256, 512, 1023, 1024, 1536, 2047, 2048};
    uint32_t bits = kSizes[rng() % (sizeof(kSizes) / sizeof(kSizes[0]))];
    if (rng() % 3 == 0)
        bits = 1 + static_cast<uint32_t>(rng() % maxBits);
    return bits > maxBits ? maxBits : bits;
}

class BigNumberOpenSsl : public ::testing::Test {
protected:
    // A fixed seed makes every run draw the same operands, so a failing case number reproduces.
    std::mt19937_64 rng_{20240611};
    std::unique_ptr<BN_CTX, CtxDeleter> ctx_{BN_CTX_new()};
};

TEST_F(BigNumberOpenSsl, MultiplyDivideMod)
{
    for (int i = 0; i < 300; ++i) {
        const auto aBytes = Shaped(rng_, RandomBits(rng_, 2048));
        const auto bBytes = Shaped(rng_, RandomBits(rng_, 2048));
        CBigNumber product;
        ASSERT_TRUE(CBigNumber::Multiply(product, Ours(aBytes), Ours(bBytes)));
        Bn expected = NewBn();
        BN_mul(expected.get(), Theirs(aBytes).get(), Theirs(bBytes).get(), ctx_.get());
        ASSERT_EQ(HexOf(product), HexOf(expected.get())) << "case " << i;

        // Divide the product (up to 4096 bits), plus a random addend, by a
        // divisor of any size.
        const auto dBytes = Shaped(rng_, RandomBits(rng_, 2048));
        CBigNumber dividend;
        CBigNumber::Add(dividend, product, Ours(aBytes));
        CBigNumber q;
        CBigNumber r;
        CBigNumber::Divide(q, r, dividend, Ours(dBytes));
        Bn theirDividend = NewBn();
        BN_add(theirDividend.get(), expected.get(), Theirs(aBytes).get());
        Bn tq = NewBn();
        Bn tr = NewBn();
        BN_div(tq.get(), tr.get(), theirDividend.get(), Theirs(dBytes).get(), ctx_.get());
        ASSERT_EQ(HexOf(q), HexOf(tq.get())) << "case " << i;
        ASSERT_EQ(HexOf(r), HexOf(tr.get())) << "case " << i;
        CBigNumber m;
        // Mod must agree with the remainder Divide gave for the same operands.
        CBigNumber::Mod(m, dividend, Ours(dBytes));
        ASSERT_EQ(HexOf(m), HexOf(tr.get())) << "case " << i;
    }
}

TEST_F(BigNumberOpenSsl, ModExp)
{
    for (int i = 0; i < 150; ++i) {
        const uint32_t modulusBits = RandomBits(rng_, 2048);
        // A modulus of at least 2 bits, since a 1-bit modulus could only be 1.
        auto mBytes = Shaped(rng_, modulusBits < 2 ? 2 : modulusBits);
        // Every fourth modulus is made even by clearing its lowest bit, the rest odd; the top bit
        // is untouched, so the size stays.
        if (i % 4 == 3)
            mBytes.back() &= 0xFE; // even modulus: the long-division path
        else
            mBytes.back() |= 0x01;
        const auto bBytes = Shaped(rng_, RandomBits(rng_, 2048)); // may exceed m: reduced first
        // Every third exponent is 17 bits long; the others are no longer than the modulus.
        const auto eBytes = Shaped(rng_, i % 3 == 0 ? 17 : RandomBits(rng_, modulusBits));
        CBigNumber r;
        CBigNumber::ModExp(r, Ours(bBytes), Ours(eBytes), Ours(mBytes));
        Bn expected = NewBn();
        BN_mod_exp(expected.get(), Theirs(bBytes).get(), Theirs(eBytes).get(), Theirs(mBytes).get(),
                   ctx_.get());
        ASSERT_EQ(HexOf(r), HexOf(expected.get()))
            << "case " << i << ", " << modulusBits << "-bit modulus";
    }
}

// Each Montgomery row kernel the processor has, forced in turn, on odd
// moduli of every size from 1 to 64 words: shaped random bases and
// exponents (a full-size one takes the window, 3 and 65537 the plain
// square-and-multiply, 2 a single square), and the extreme bases 1 and
// m - 1. A modulus of all-one words drives every carry chain to its limit.
TEST_F(BigNumberOpenSsl, ModExpOnEachMontgomeryPath)
{
    using MontgomeryKernel::EPath;
    int paths = 0;
    // Each kernel is forced in turn; ForcePath gives false for one this processor cannot run, and
    // at least one must have run by the end.
    for (EPath path : {EPath::portable, EPath::mulxAdx}) {
        if (!MontgomeryKernel::ForcePath(path))
            continue; // not on this processor
        ++paths;
        ASSERT_EQ(MontgomeryKernel::ActivePath(), path);
        for (uint32_t words = 1; words <= CBigNumber::kMaxModulusWords; ++words) {
            for (int k = 0; k < 6; ++k) {
                // The modulus takes 32 * words minus 0 to 7 bits, so its top word keeps at least
                // 25 bits: for 3 words, between 89 and 96 bits.
                auto mBytes = Shaped(rng_, 32 * words - static_cast<uint32_t>(rng_() % 8));
                if (k == 5)
                    std::fill(mBytes.begin(), mBytes.end(), 0xFF);
                // Every modulus here is odd, so only the Montgomery paths are exercised; the
                // all-FF modulus of case 5 already is.
                mBytes.back() |= 0x01;
                const Bn m = Theirs(mBytes);
                Bn b = NewBn();
                // Cases 0 and 1 use the bases 1 and m - 1; the others take a shaped base up to the
                // modulus's word size, which can still exceed m.
                switch (k) {
                case 0: BN_one(b.get()); break;
                case 1: BN_sub(b.get(), m.get(), BN_value_one()); break;
                default:
                    b = Theirs(Shaped(rng_, 1 + static_cast<uint32_t>(rng_() % (32 * words))));
                    break;
                }
                static const uint32_t kSmall[] = {2, 3, 65537};
                std::vector<uint8_t> eBytes;
                // Even cases take a shaped exponent up to the modulus's word size, odd cases one
                // of 2, 3 or 65537 as three big-endian bytes, 65537 being 01 00 01.
                if (k % 2 == 0) {
                    eBytes = Shaped(rng_, 1 + static_cast<uint32_t>(rng_() % (32 * words)));
                } else {
                    const uint32_t e = kSmall[rng_() % 3];
                    eBytes = {static_cast<uint8_t>(e >> 16), static_cast<uint8_t>(e >> 8),
                              static_cast<uint8_t>(e)};
                }
                // The base goes to bytes through OpenSSL, so both sides work on the very same
                // value, including the bases 1 and m - 1 built there.
                std::vector<uint8_t> bBytes(static_cast<std::size_t>(BN_num_bytes(b.get())));
                BN_bn2bin(b.get(), bBytes.data());
                CBigNumber r;
                CBigNumber::ModExp(r, Ours(bBytes), Ours(eBytes), Ours(mBytes));
                Bn expected = NewBn();
                BN_mod_exp(expected.get(), b.get(), Theirs(eBytes).get(), m.get(), ctx_.get());
                ASSERT_EQ(HexOf(r), HexOf(expected.get()))
                    << "path " << static_cast<int>(path) << ", " << words << " words, case " << k;
                // The same with the modulus's constants made beforehand.
                CMontgomeryConstants constants;
                ASSERT_TRUE(constants.Set(Ours(mBytes)));
                CBigNumber::ModExp(r, Ours(bBytes), Ours(eBytes), Ours(mBytes), constants);
                ASSERT_EQ(HexOf(r), HexOf(expected.get()))
                    << "path " << static_cast<int>(path) << ", " << words << " words, case " << k
                    << ", kept constants";
            }
        }
    }
    // Selection goes back to automatic, so later tests run on the kernel the processor would pick.
    MontgomeryKernel::ForcePath(EPath::automatic);
    EXPECT_GE(paths, 1);
}

TEST_F(BigNumberOpenSsl, ModInverseAndGcd)
{
    int inverses = 0;
    for (int i = 0; i < 200; ++i) {
        const auto aBytes = Shaped(rng_, RandomBits(rng_, 2048));
        const auto mBytes = Shaped(rng_, RandomBits(rng_, 2048));
        CBigNumber g;
        CBigNumber::GCD(g, Ours(aBytes), Ours(mBytes));
        Bn tg = NewBn();
        BN_gcd(tg.get(), Theirs(aBytes).get(), Theirs(mBytes).get(), ctx_.get());
        ASSERT_EQ(HexOf(g), HexOf(tg.get())) << "case " << i;
        // Only pairs with GCD 1 have an inverse; the case m = 1 is skipped as well.
        if (BN_is_one(tg.get()) && !BN_is_one(Theirs(mBytes).get())) {
            CBigNumber inverse;
            CBigNumber::ModInverse(inverse, Ours(aBytes), Ours(mBytes));
            Bn expected = NewBn();
            ASSERT_NE(BN_mod_inverse(expected.get(), Theirs(aBytes).get(), Theirs(mBytes).get(),
                                     ctx_.get()),
                      nullptr);
            ASSERT_EQ(HexOf(inverse), HexOf(expected.get())) << "case " << i;
            ++inverses;
        }
    }
    // The inverse comparison must have run on more than 50 of the 200 pairs, so the draws cannot
    // leave it almost unchecked.
    EXPECT_GT(inverses, 50);
}

} // namespace
