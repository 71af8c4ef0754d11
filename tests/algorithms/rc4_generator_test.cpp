// CRC4Generator: published RC4 keystreams, draws in pieces, reseeding, long
// seeds and AddSeed against a model written from the key schedule's
// definition, and wiping.
#include "quillet/rc4_generator.h"

#include "support/vector_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <new>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Hex;
using VelmoraTest::ToHex;

namespace {

// Prefills the buffer with a marker byte, so if GetBytes skipped or left bytes unwritten, the
// result would show the marker instead of keystream.
std::vector<uint8_t> Draw(CRC4Generator& generator, std::size_t n, uint8_t fill = 0xa5)
{
    std::vector<uint8_t> out(n, fill);
    generator.GetBytes(out.data(), static_cast<uint32_t>(n));
    return out;
}

// The generator as defined: max(L, 256) schedule steps using seed[r mod L],
// then the RC4 output function; kept deliberately naive.
struct Model {
    uint8_t s[256];
    unsigned i = 0, j = 0;
    Model()
    {
        for (int x = 0; x < 256; ++x)
            s[x] = static_cast<uint8_t>(x);
    }
    // Does not reset s, so a second call mixes into the current permutation; that is how AddSeed
    // is modelled. jj restarts at 0 on every call, and i and j are left as they are. For example,
    // a 300-byte seed runs 300 steps, and steps 256 to 299 revisit s[0..43] with seed bytes 256 to
    // 299.
    void Schedule(const std::vector<uint8_t>& seed)
    {
        unsigned jj = 0;
        const std::size_t steps = seed.size() > 256 ? seed.size() : 256;
        for (std::size_t r = 0; r < steps; ++r) {
            const unsigned x = r % 256;
            jj = (jj + s[x] + seed[r % seed.size()]) % 256;
            std::swap(s[x], s[jj]);
        }
    }
    // Standard RC4 output. i and j persist between calls, so several draws continue one keystream.
    std::vector<uint8_t> Draw(std::size_t n)
    {
        std::vector<uint8_t> out;
        for (std::size_t k = 0; k < n; ++k) {
            i = (i + 1) % 256;
            j = (j + s[i]) % 256;
            std::swap(s[i], s[j]);
            out.push_back(s[(s[i] + s[j]) % 256]);
        }
        return out;
    }
};

// Byte k is k*step+1 mod 256. With step 7 this gives 1, 8, 15, and so on.
std::vector<uint8_t> Pattern(std::size_t n, unsigned step)
{
    std::vector<uint8_t> bytes(n);
    for (std::size_t k = 0; k < n; ++k)
        bytes[k] = static_cast<uint8_t>(k * step + 1);
    return bytes;
}

TEST(RC4Generator, PublishedKeystreamsFromTheFirstByte)
{
    const auto records =
        VelmoraTest::LoadVectorFile(VelmoraTest::VectorPath("kat/hashes-and-rc4.txt"));
    // Caches one keystream per key text, so each key is seeded and drawn only once however many
    // records use it.
    std::map<std::string, std::vector<uint8_t>> streams;
    int checked = 0;
    for (const auto& r : records) {
        if (r.Kind() != "RC4")
            continue;
        ASSERT_EQ(r.fields.size(), 4u) << r.Where();
        const std::size_t offset = std::stoul(r.fields[2]);
        auto& stream = streams[r.fields[1]];
        if (stream.empty()) {
            const auto key = Hex(r.fields[1]);
            CRC4Generator generator;
            generator.SetSeed(key.data(), static_cast<uint32_t>(key.size()));
            // 4096 + 16 bytes covers a 16-byte window at offsets up to 4096.
            stream = Draw(generator, 4096 + 16);
        }
        ASSERT_LE(offset + 16, stream.size()) << r.Where();
        EXPECT_EQ(ToHex(stream.data() + offset, 16), ToHex(Hex(r.fields[3]))) << r.Where();
        ++checked;
    }
    EXPECT_GE(checked, 200);
}

TEST(RC4Generator, DrawsInPiecesContinueOneKeystreamWhateverTheBufferHeld)
{
    const auto key = Hex("0102030405");
    CRC4Generator whole;
    whole.SetSeed(key.data(), static_cast<uint32_t>(key.size()));
    const auto expected = Draw(whole, 600, 0x00);

    CRC4Generator pieces;
    pieces.SetSeed(key.data(), static_cast<uint32_t>(key.size()));
    std::vector<uint8_t> got;
    std::size_t n = 0;
    uint8_t fill = 0;
    // The pieces sum to 600, and include an empty draw and draws of 255 and 256. The fill
    // alternates between 0x00 and 0xff, so any byte left unwritten would differ from the whole
    // draw, which was made with fill 0x00.
    for (std::size_t piece : {10u, 6u, 0u, 1u, 255u, 256u, 72u}) {
        const auto part = Draw(pieces, piece, fill);
        fill = static_cast<uint8_t>(~fill);
        got.insert(got.end(), part.begin(), part.end());
        n += piece;
    }
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(got, expected);

    // A length of 0 writes nothing.
    uint8_t untouched = 0x5a;
    pieces.GetBytes(&untouched, 0);
    EXPECT_EQ(untouched, 0x5a);
}

TEST(RC4Generator, SetSeedStartsAfreshAfterUse)
{
    const auto key = Pattern(16, 7);
    CRC4Generator generator;
    generator.SetSeed(key.data(), 16);
    const auto first = Draw(generator, 300);
    const auto extra = Pattern(40, 3);
    // AddSeed changes the permutation. The following SetSeed must rebuild from the identity with
    // fresh indices to reproduce the first draw.
    generator.AddSeed(extra.data(), 40);
    generator.SetSeed(key.data(), 16);
    EXPECT_EQ(Draw(generator, 300), first);
}

// Seeds longer than 256 bytes use every byte; AddSeed mixes into the current
// permutation and keeps the output indices, on a fresh and on a used
// generator.
TEST(RC4Generator, LongSeedsAndAddSeedFollowTheSchedule)
{
    struct Row {
        std::size_t seed;
        std::size_t drawBefore;
        std::size_t added;
    };
    // 256 is exactly one pass of the schedule and 257 wraps once. {16, 37, 32} adds seed after 37
    // output bytes, so i and j must survive AddSeed. {5, 1, 300} adds a seed longer than 256
    // bytes.
    const Row rows[] = {{16, 0, 0},   {256, 0, 0}, {257, 0, 0},  {300, 0, 0},
                        {1000, 0, 0}, {16, 0, 32}, {16, 37, 32}, {5, 1, 300}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.seed << " " << row.drawBefore << " " << row.added);
        const auto seed = Pattern(row.seed, 11);
        const auto added = Pattern(row.added, 29);
        Model model;
        model.Schedule(seed);
        CRC4Generator generator;
        generator.SetSeed(seed.data(), static_cast<uint32_t>(seed.size()));
        EXPECT_EQ(Draw(generator, row.drawBefore), model.Draw(row.drawBefore));
        // AddSeed is applied to both the model and the generator only when the row has added
        // bytes.
        if (row.added > 0) {
            model.Schedule(added);
            generator.AddSeed(added.data(), static_cast<uint32_t>(added.size()));
        }
        EXPECT_EQ(Draw(generator, 512), model.Draw(512));
    }

    // AddSeed on a fresh generator is the schedule over the identity too.
    const auto seed = Pattern(300, 13);
    Model model;
    model.Schedule(seed);
    CRC4Generator generator;
    // AddSeed without a prior SetSeed must schedule over the identity permutation, matching the
    // model.
    generator.AddSeed(seed.data(), 300);
    EXPECT_EQ(Draw(generator, 64), model.Draw(64));

    // A seed of 300 bytes is not the seed of its first 256.
    CRC4Generator truncated;
    // The 300-byte seed runs 44 more schedule steps, so its stream must differ from the stream of
    // its 256-byte prefix.
    truncated.SetSeed(seed.data(), 256);
    generator.SetSeed(seed.data(), 300);
    EXPECT_NE(Draw(generator, 64), Draw(truncated, 64));
}

TEST(RC4Generator, EmptySeedsAreIgnored)
{
    const auto key = Pattern(16, 5);
    CRC4Generator reference;
    reference.SetSeed(key.data(), 16);
    const auto expected = Draw(reference, 64);

    CRC4Generator generator;
    generator.SetSeed(key.data(), 16);
    // A null seed of length 0 must leave the seeded state unchanged for both SetSeed and AddSeed.
    generator.SetSeed(nullptr, 0);
    generator.AddSeed(nullptr, 0);
    EXPECT_EQ(Draw(generator, 64), expected);
}

TEST(RC4Generator, DestructorWipesThePermutationAndIndices)
{
    // The storage is zeroed before the object is constructed in it, so any nonzero byte after
    // destruction was left by the object.
    alignas(CRC4Generator) unsigned char storage[sizeof(CRC4Generator)] = {};
    auto* generator = new (storage) CRC4Generator;
    const auto key = Pattern(16, 3);
    generator->SetSeed(key.data(), 16);
    uint8_t out[33];
    generator->GetBytes(out, sizeof out);
    generator->~CRC4Generator();
    // Everything between the vtable pointer and the fresh flag: S, i and j.
    for (std::size_t k = sizeof(void*); k < sizeof(void*) + 256 + 8; ++k)
        ASSERT_EQ(storage[k], 0) << "byte " << k;
}

} // namespace
