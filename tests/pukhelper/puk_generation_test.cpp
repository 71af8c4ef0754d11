// GeneratePuk: numeric PUKs from the process generator.
#include "pukhelper/puk_generation.h"

#include "quillet/rc4_generator.h"
#include "runtime/global_rg.h"

#include <gtest/gtest.h>

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {
namespace {

using Quillet::CBuffer;

TEST(GeneratePuk, DigitIsTheBigEndianWordOfFourDrawnBytesModuloTen)
{
    // Seed the process generator and a second RC4 generator alike: the PUK
    // must be the digits of the stream that the second one yields.
    static constexpr uint8_t kSeed[] = "a fixed seed for the digit rule";
    GlobalRandom().SetSeed(kSeed, sizeof kSeed);
    CBuffer puk;
    ASSERT_EQ(GeneratePuk(12, puk), S_OK);

    Quillet::CRC4Generator reference;
    reference.SetSeed(kSeed, sizeof kSeed);
    uint8_t bytes[48];
    reference.GetBytes(bytes, sizeof bytes);
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        const uint32_t v = static_cast<uint32_t>(bytes[4 * i]) << 24 |
            static_cast<uint32_t>(bytes[4 * i + 1]) << 16 |
            static_cast<uint32_t>(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
        expected += static_cast<char>('0' + v % 10);
    }
    EXPECT_EQ(puk.GetLength(), 13u);
    EXPECT_EQ(std::string(puk.GetString()), expected);
}

TEST(GeneratePuk, LengthsAndLimits)
{
    CBuffer puk;
    ASSERT_EQ(GeneratePuk(8, puk), S_OK);
    const std::string first = puk.GetString();
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos);
    ASSERT_EQ(GeneratePuk(8, puk), S_OK);
    EXPECT_NE(std::string(puk.GetString()), first);

    ASSERT_EQ(GeneratePuk(0, puk), S_OK);
    EXPECT_STREQ(puk.GetString(), "");
    EXPECT_EQ(puk.GetLength(), 1u);

    // Negative, or more random bytes than a buffer holds (4 x 2^30 = 2^32):
    // refused without touching the output.
    puk.AssignString("sentinel");
    EXPECT_EQ(GeneratePuk(-1, puk), E_OUTOFMEMORY);
    EXPECT_EQ(GeneratePuk(INT32_MIN, puk), E_OUTOFMEMORY);
    EXPECT_EQ(GeneratePuk(0x40000000, puk), E_OUTOFMEMORY);
    EXPECT_EQ(GeneratePuk(INT32_MAX, puk), E_OUTOFMEMORY);
    EXPECT_STREQ(puk.GetString(), "sentinel");
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora
