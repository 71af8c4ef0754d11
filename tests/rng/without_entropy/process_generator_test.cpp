// The process generator and RSA when the system's random source fails.
// This process starts with getrandom failing (entropy_switch.c, preloaded),
// so the process generator's draw at load has already failed when the first
// test begins.
#include "runtime/global_rg.h"

#include "quillet/rc4_generator.h"
#include "quillet/rsa_oaep.h"
#include "quillet/rsa_signature.h"

#include <gtest/gtest.h>

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Kestrav::Platform::Security::Crypto::Velmora {
namespace {

using Quillet::CBuffer;
using Quillet::CRC4Generator;
using Quillet::CRSAEncryptionOAEP;
using Quillet::CRSASignature;

void EntropyOn() { ::setenv("VELMORA_TEST_ENTROPY", "1", 1); }

void EntropyOff() { ::unsetenv("VELMORA_TEST_ENTROPY"); }

// A fixed stream that refuses once `budget` bytes have been drawn.
class CRationedGenerator final : public Quillet::IRandomGenerator {
public:
    CRationedGenerator(const char* seed, uint32_t budget) : budget_(budget)
    {
        stream_.SetSeed(seed, static_cast<uint32_t>(std::strlen(seed)));
    }
    void SetSeed(const void*, uint32_t) noexcept override { }
    void AddSeed(const void*, uint32_t) noexcept override { }
    bool GetBytes(void* out, uint32_t length) noexcept override
    {
        if (length > budget_)
            return false;
        budget_ -= length;
        return stream_.GetBytes(out, length);
    }

private:
    CRC4Generator stream_;
    uint32_t budget_;
};

CBuffer PublicKeyOf(CRSASignature& rsa)
{
    CBuffer key;
    EXPECT_EQ(rsa.ExportPublicKey(key), Quillet::pkOK);
    return key;
}

TEST(ProcessGeneratorWithoutEntropy, RefusesEveryDrawUntilEntropyArrivesThenWorks)
{
    uint8_t probe = 0;
    errno = 0;
    ASSERT_EQ(getrandom(&probe, 1, 0), -1) << "entropy_switch is not preloaded";
    ASSERT_EQ(errno, ENOSYS);

    // The process generator (its draw at load failed) and one built now.
    CGlobalRG& process = GlobalRandom();
    CGlobalRG local;
    static constexpr uint8_t kSeed[] = "a seed is not entropy";
    for (CGlobalRG* random : {&process, &local}) {
        uint8_t out[16];
        std::memset(out, 0x5a, sizeof out);
        EXPECT_FALSE(random->GetBytes(out, sizeof out));
        EXPECT_FALSE(random->GetBytes(out, 1));
        {
            std::lock_guard hold(*random);
            EXPECT_FALSE(random->GetBytes(out, sizeof out));
        }
        random->SetSeed(kSeed, sizeof kSeed);
        EXPECT_FALSE(random->GetBytes(out, sizeof out));
        for (uint8_t byte : out)
            ASSERT_EQ(byte, 0x5a) << "a refused draw wrote to its output";
    }

    // The source comes back: the next draw retries it and succeeds, and the
    // stream is no longer the one the seed alone gives.
    EntropyOn();
    CRC4Generator seedOnly;
    seedOnly.SetSeed(kSeed, sizeof kSeed);
    uint8_t predictable[32];
    seedOnly.GetBytes(predictable, sizeof predictable);
    for (CGlobalRG* random : {&process, &local}) {
        uint8_t out[32];
        ASSERT_TRUE(random->GetBytes(out, sizeof out));
        EXPECT_NE(std::memcmp(out, predictable, sizeof out), 0);
    }

    // Once mixed in, entropy stays: the source failing again later does not
    // stop the generator.
    EntropyOff();
    uint8_t out[8];
    EXPECT_TRUE(process.GetBytes(out, sizeof out));
    EXPECT_TRUE(local.GetBytes(out, sizeof out));
}

TEST(ProcessGeneratorWithoutEntropy, RsaFailsInsteadOfDrawingAGuessableSeed)
{
    CRC4Generator fixed;
    fixed.SetSeed("rsa key for the oaep case", 25);
    CRSASignature keyMaker(&fixed);
    ASSERT_EQ(keyMaker.GenerateKeyPair(512), Quillet::pkOK);
    CBuffer earlierPrivateKey;
    ASSERT_EQ(keyMaker.ExportPrivateKey(earlierPrivateKey), Quillet::pkOK);

    // A generator of the process's kind, built while the source fails.
    CGlobalRG random;
    static constexpr uint8_t kParameters[] = {0x30, 0x00};
    CRSAEncryptionOAEP oaep(&random);
    ASSERT_EQ(oaep.SetParameters(CBuffer(kParameters, sizeof kParameters)), Quillet::pkOK);
    ASSERT_EQ(oaep.ImportPublicKey(PublicKeyOf(keyMaker)), Quillet::pkOK);
    CRSASignature generated(&random);
    ASSERT_EQ(generated.ImportPrivateKey(earlierPrivateKey), Quillet::pkOK);

    CBuffer out;
    out.AssignString("untouched");
    const CBuffer untouched = out;
    EXPECT_EQ(oaep.Encrypt("12345678", 8, out), Quillet::pkNoRandom);
    // The length is checked before any draw.
    const char tooLong[23] = {};
    EXPECT_EQ(oaep.Encrypt(tooLong, sizeof tooLong, out), Quillet::pkDataTooLong);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(generated.GenerateKeyPair(512), Quillet::pkNoRandom);
    CBuffer kept;
    ASSERT_EQ(generated.ExportPrivateKey(kept), Quillet::pkOK);
    EXPECT_EQ(kept, earlierPrivateKey);

    EntropyOn();
    ASSERT_EQ(oaep.Encrypt("12345678", 8, out), Quillet::pkOK);
    EXPECT_EQ(out.GetLength(), 64u);
    ASSERT_EQ(generated.GenerateKeyPair(512), Quillet::pkOK);
    ASSERT_EQ(generated.ExportPrivateKey(kept), Quillet::pkOK);
    EXPECT_FALSE(kept == earlierPrivateKey);
}

// Key generation whose generator gives out in the middle (after the draws
// for p, at the first draw for q) fails as a whole and keeps the old key.
TEST(ProcessGeneratorWithoutEntropy, KeyGenerationFailingHalfwayKeepsTheEarlierKey)
{
    CRC4Generator fixed;
    fixed.SetSeed("earlier key", 11);
    CRSASignature earlier(&fixed);
    ASSERT_EQ(earlier.GenerateKeyPair(1024), Quillet::pkOK);
    CBuffer earlierKey;
    ASSERT_EQ(earlier.ExportPrivateKey(earlierKey), Quillet::pkOK);

    // p of 512 bits draws 64 + 13 + 13 bytes.
    CRationedGenerator rationed("halfway", 64 + 13 + 13);
    CRSASignature rsa(&rationed);
    ASSERT_EQ(rsa.ImportPrivateKey(earlierKey), Quillet::pkOK);
    EXPECT_EQ(rsa.GenerateKeyPair(1024), Quillet::pkNoRandom);
    EXPECT_FALSE(rsa.HasPublicKey());
    CBuffer kept;
    ASSERT_EQ(rsa.ExportPrivateKey(kept), Quillet::pkOK);
    EXPECT_EQ(kept, earlierKey);
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora
