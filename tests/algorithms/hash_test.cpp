// MD2, MD4, MD5, SHA-1 and SHA-2: published answers fed whole, byte by byte
// and split at every index; padding boundaries; SHA-2 against libcrypto on
// random messages; Final twice; wiping.
#include "quillet/quillet.h"

#include "support/vector_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32 // the Windows build has no libcrypto
#include <openssl/evp.h>
#endif

#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Hex;
using VelmoraTest::ToHex;

namespace {

std::unique_ptr<IBlockBasedHash> MakeHash(const std::string& name)
{
    if (name == "MD2")
        return std::make_unique<CMD2>();
    if (name == "MD4")
        return std::make_unique<CMD4>();
    if (name == "MD5")
        return std::make_unique<CMD5>();
    if (name == "SHA1")
        return std::make_unique<CSHA1>();
    if (name == "SHA224")
        return std::make_unique<CSHA224>();
    if (name == "SHA256")
        return std::make_unique<CSHA256>();
    if (name == "SHA384")
        return std::make_unique<CSHA384>();
    if (name == "SHA512")
        return std::make_unique<CSHA512>();
    ADD_FAILURE() << "unknown hash " << name;
    return nullptr;
}

// Feeds the message in the given pieces (a piece may be empty) and returns
// the digest as hex.
std::string Digest(IHashAlgorithm& hash, const std::vector<uint8_t>& message,
                   const std::vector<std::size_t>& cuts)
{
    hash.Init();
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        hash.Update(message.data() + from, static_cast<uint32_t>(cut - from));
        from = cut;
    }
    hash.Update(message.data() + from, static_cast<uint32_t>(message.size() - from));
    uint8_t out[kMaxDigestSize];
    hash.Final(out);
    return ToHex(out, hash.GetDigestSize());
}

std::vector<uint8_t> Counting(std::size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (std::size_t k = 0; k < n; ++k)
        bytes[k] = static_cast<uint8_t>(k);
    return bytes;
}

TEST(Hash, PublishedAnswersWholeByteByByteAndSplitAtEveryIndex)
{
    const auto records =
        VelmoraTest::LoadVectorFile(VelmoraTest::VectorPath("kat/hashes-and-rc4.txt"));
    int checked = 0;
    for (const auto& r : records) {
        if (r.Kind() != "HASH")
            continue;
        ASSERT_EQ(r.fields.size(), 5u) << r.Where();
        SCOPED_TRACE(r.Where());
        auto hash = MakeHash(r.fields[1]);
        ASSERT_TRUE(hash);
        const std::string text = VelmoraTest::Unquote(r.fields[3]);
        const std::size_t count = std::stoul(r.fields[2]);
        const std::string expected = ToHex(Hex(r.fields[4]));
        std::vector<uint8_t> message;
        for (std::size_t k = 0; k < count; ++k)
            message.insert(message.end(), text.begin(), text.end());
        ASSERT_EQ(hash->GetDigestSize() * 2, expected.size());

        EXPECT_EQ(Digest(*hash, message, {}), expected);

        std::vector<std::size_t> everyByte;
        for (std::size_t k = 0; k < message.size(); ++k)
            everyByte.push_back(k);
        EXPECT_EQ(Digest(*hash, message, everyByte), expected) << "byte by byte";

        // Two pieces cut at every index, with an empty piece between them;
        // long messages are cut at the block boundaries near the start and
        // in pieces of the repeated text.
        if (message.size() <= 1024) {
            for (std::size_t k = 0; k <= message.size(); ++k)
                ASSERT_EQ(Digest(*hash, message, {k, k}), expected) << "split at " << k;
        } else {
            for (std::size_t k : {1u, 15u, 16u, 17u, 55u, 56u, 63u, 64u, 65u, 111u, 112u, 127u,
                                  128u, 129u, 255u, 256u, 257u})
                ASSERT_EQ(Digest(*hash, message, {k, k}), expected) << "split at " << k;
            std::vector<std::size_t> pieces;
            for (std::size_t k = text.size(); k < message.size(); k += text.size())
                pieces.push_back(k);
            EXPECT_EQ(Digest(*hash, message, pieces), expected) << "in pieces of the text";
        }
        ++checked;
    }
    EXPECT_GE(checked, 42);
}

// Messages that end just before, on and after the point where the padding
// needs a second block, and on and after a block. Digests from an
// independent implementation (OpenSSL command line) of the bytes 0, 1, 2, ...
TEST(Hash, PaddingAroundBlockBoundaries)
{
    struct Row {
        const char* hash;
        std::size_t length;
        const char* digest;
    };
    const Row rows[] = {
        {"MD4", 55, "cc8a7f2bd608e3eeecb7f121d13bea55"},
        {"MD4", 56, "b8e94b6408bbfa6ec9805bf21bc05cbd"},
        {"MD4", 63, "54ba4472fcd03e99cf28f90eed9f2ae0"},
        {"MD4", 64, "2de6578f0e7898fa17acd84b79685d3a"},
        {"MD4", 65, "3a4f2ca37eebdf6dc99a6155517b74fc"},
        {"MD5", 55, "6912ee65fff2d9f9ce2508cddf8bcda0"},
        {"MD5", 56, "51fdd1acda72405dfdfa03fcb85896d7"},
        {"MD5", 63, "48a6295221902e8e0938f773a7185e72"},
        {"MD5", 64, "b2d3f56bc197fd985d5965079b5e7148"},
        {"MD5", 65, "8bd7053801c768420faf816fadba971c"},
        {"SHA1", 55, "8ae2d46729cfe68ff927af5eec9c7d1b66d65ac2"},
        {"SHA1", 56, "636e2ec698dac903498e648bd2f3af641d3c88cb"},
        {"SHA1", 63, "6d942da0c4392b123528f2905c713a3ce28364bd"},
        {"SHA1", 64, "c6138d514ffa2135bfce0ed0b8fac65669917ec7"},
        {"SHA1", 65, "69bd728ad6e13cd76ff19751fde427b00e395746"},
    };
    for (const Row& row : rows) {
        auto hash = MakeHash(row.hash);
        const auto message = Counting(row.length);
        EXPECT_EQ(Digest(*hash, message, {}), row.digest) << row.hash << " " << row.length;
        EXPECT_EQ(Digest(*hash, message, {row.length / 2}), row.digest)
            << row.hash << " " << row.length;
    }
}

#ifndef _WIN32
// SHA-2 against libcrypto: every length from 0 to 300 bytes (both padding
// paths of both block sizes) and random longer ones, fed whole and split
// into two pieces at every index; random lengths also in random pieces.
TEST(Hash, Sha2AgreesWithLibcryptoOnRandomMessages)
{
    struct Row {
        const char* name;
        const EVP_MD* (*md)();
    };
    const Row rows[] = {
        {"SHA224", &EVP_sha224},
        {"SHA256", &EVP_sha256},
        {"SHA384", &EVP_sha384},
        {"SHA512", &EVP_sha512},
    };
    std::mt19937 random(20261213);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (int k = 0; k < 12; ++k)
        lengths.push_back(301 + random() % 3000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto hash = MakeHash(row.name);
        for (std::size_t n : lengths) {
            std::vector<uint8_t> message(n);
            for (uint8_t& b : message)
                b = static_cast<uint8_t>(random());
            uint8_t expected[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            ASSERT_EQ(EVP_Digest(message.data(), n, expected, &length, row.md(), nullptr), 1);
            const std::string want = ToHex(expected, length);
            ASSERT_EQ(Digest(*hash, message, {}), want) << n << " bytes";
            for (std::size_t cut = 0; cut <= n; ++cut)
                ASSERT_EQ(Digest(*hash, message, {cut}), want) << n << " bytes split at " << cut;
            std::vector<std::size_t> pieces;
            for (std::size_t at = random() % 200; at < n; at += random() % 200)
                pieces.push_back(at);
            ASSERT_EQ(Digest(*hash, message, pieces), want) << n << " bytes in random pieces";
        }
    }
}
#endif

TEST(Hash, FinalTwiceWritesTheSameDigestAndInitStartsOver)
{
    for (const char* name : {"MD2", "MD4", "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"}) {
        SCOPED_TRACE(name);
        auto hash = MakeHash(name);
        const auto message = Counting(100);
        const std::string expected = Digest(*hash, message, {});

        uint8_t again[kMaxDigestSize];
        hash->Final(again);
        EXPECT_EQ(ToHex(again, hash->GetDigestSize()), expected);
        hash->Final(again);
        EXPECT_EQ(ToHex(again, hash->GetDigestSize()), expected);

        // Init in the middle of a message discards what came before.
        hash->Init();
        hash->Update("discarded", 9);
        EXPECT_EQ(Digest(*hash, message, {}), expected);
    }
}

TEST(Hash, SizesOfDigestAndBlock)
{
    struct Row {
        const char* hash;
        uint32_t digest;
        uint32_t block;
    };
    for (const Row& row : {Row{"MD2", 16, 16}, Row{"MD4", 16, 64}, Row{"MD5", 16, 64},
                           Row{"SHA1", 20, 64}, Row{"SHA224", 28, 64}, Row{"SHA256", 32, 64},
                           Row{"SHA384", 48, 128}, Row{"SHA512", 64, 128}}) {
        auto hash = MakeHash(row.hash);
        EXPECT_EQ(hash->GetDigestSize(), row.digest) << row.hash;
        EXPECT_EQ(hash->GetBlockSize(), row.block) << row.hash;
    }
}

// After destruction nothing but the vtable pointer may remain of an object
// that hashed a secret, mid-block and after Final.
template <class THash>
void ExpectWipedOnDestruction(bool finished)
{
    alignas(THash) unsigned char storage[sizeof(THash)] = {};
    auto* hash = new (storage) THash;
    hash->Init();
    hash->Update("a secret PIN and PUK, longer than one block of sixteen or sixty-four bytes", 75);
    if (finished) {
        uint8_t out[kMaxDigestSize];
        hash->Final(out);
    }
    hash->~THash();
    for (std::size_t k = sizeof(void*); k < sizeof storage; ++k)
        ASSERT_EQ(storage[k], 0) << "byte " << k << (finished ? " after Final" : " mid-message");
}

TEST(Hash, DestructorWipesStateBufferAndCounters)
{
    for (bool finished : {false, true}) {
        ExpectWipedOnDestruction<CMD2>(finished);
        ExpectWipedOnDestruction<CMD4>(finished);
        ExpectWipedOnDestruction<CMD5>(finished);
        ExpectWipedOnDestruction<CSHA1>(finished);
        ExpectWipedOnDestruction<CSHA224>(finished);
        ExpectWipedOnDestruction<CSHA256>(finished);
        ExpectWipedOnDestruction<CSHA384>(finished);
        ExpectWipedOnDestruction<CSHA512>(finished);
    }
}

// SHA-1 compresses with its schedule fused into the rounds; any other class
// on CSHABase has its own ExpandBlock called for every block. SHA-0, whose
// schedule lacks the rotation, through that path: published answers, the
// million a's in one Update (many blocks in one call).
class CSHA0 final : public CSHABase {
protected:
    void ExpandBlock(const uint8_t* block, uint32_t* w) const noexcept override
    {
        for (int t = 0; t < 16; ++t)
            w[t] = static_cast<uint32_t>(block[4 * t]) << 24 |
                static_cast<uint32_t>(block[4 * t + 1]) << 16 |
                static_cast<uint32_t>(block[4 * t + 2]) << 8 | block[4 * t + 3];
        for (int t = 16; t < 80; ++t)
            w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    }
};

TEST(Hash, AnotherScheduleOnTheShaEngine)
{
    const std::string fiftySix = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::vector<uint8_t> million(1000000, 'a');
    CSHA0 sha0;
    EXPECT_EQ(Digest(sha0, {'a', 'b', 'c'}, {}), "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880");
    EXPECT_EQ(Digest(sha0, std::vector<uint8_t>(fiftySix.begin(), fiftySix.end()), {}),
              "d2516ee1acfa5baf33dfc1c471e438449ef134c8");
    EXPECT_EQ(Digest(sha0, million, {}), "3232affa48628a26653b5aaa44541fd90d690603");
    EXPECT_EQ(Digest(sha0, million, {1, 64, 65, 999999}),
              "3232affa48628a26653b5aaa44541fd90d690603");
}

// GCC names its sanitizers with macros, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HASH_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HASH_TEST_SANITIZED 1
#endif
#endif

#if defined(__OPTIMIZE__) && !defined(HASH_TEST_SANITIZED)
// The message length enters the padding as a 64-bit bit count: a message of
// 4 GiB and more hashes correctly. Digests of 2^32 + 7 zero bytes from an
// independent implementation. (Several seconds; optimised builds only.)
TEST(Hash, MessagesBeyondFourGibibytes)
{
    struct Row {
        const char* hash;
        const char* digest;
    };
    const Row rows[] = {
        {"MD5", "4cd0f8bd75c951953a5f31a3c0341e05"},
        {"SHA1", "75e7b52b97f5e25f68bdc9974e3d7dc1e3c9778d"},
    };
    const std::vector<uint8_t> chunk(1u << 20, 0);
    for (const Row& row : rows) {
        auto hash = MakeHash(row.hash);
        hash->Init();
        for (int k = 0; k < 4096; ++k)
            hash->Update(chunk.data(), static_cast<uint32_t>(chunk.size()));
        hash->Update(chunk.data(), 7);
        uint8_t out[kMaxDigestSize];
        hash->Final(out);
        EXPECT_EQ(ToHex(out, hash->GetDigestSize()), row.digest) << row.hash;
    }
}
#endif

} // namespace
