// DigestInfo blocks as an RSA signature covers them, for each digest.
#include "quillet/quillet.h"

#include "support/vector_file.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Hex;
using VelmoraTest::ToHex;

namespace {

template <class THash>
std::string EncodedDigestInfo(const char* message)
{
    THash hash;
    hash.Init();
    hash.Update(message, static_cast<uint32_t>(std::char_traits<char>::length(message)));
    uint8_t digest[kMaxDigestSize];
    hash.Final(digest);
    CBuffer der;
    BuildDigestInfo(kDigestOid<THash>, digest, hash.GetDigestSize()).Encode(der);
    return ToHex(der.GetData(), der.GetLength());
}

// The DER prefixes of PKCS#1 (RFC 8017, section 9.2, notes), followed by
// the digest of "abc".
TEST(DigestInfo, DerEncodingIsThePkcs1PrefixAndTheDigest)
{
    EXPECT_EQ(EncodedDigestInfo<CSHA1>("abc"),
              "3021300906052b0e03021a05000414"
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(EncodedDigestInfo<CMD5>("abc"),
              "3020300c06082a864886f70d020505000410"
              "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(EncodedDigestInfo<CMD4>("abc"),
              "3020300c06082a864886f70d020405000410"
              "a448017aaf21d8525fc10ae87aa6729d");
    EXPECT_EQ(EncodedDigestInfo<CMD2>("abc"),
              "3020300c06082a864886f70d020205000410"
              "da853b0d3f88d99b30283a69e6ded6bb");
}

TEST(DigestInfo, BufferOverloadBuildsTheSameElement)
{
    const auto digest = Hex("a9993e364706816aba3e25717850c26c9cd0d89d");
    const CBuffer bytes(digest.data(), static_cast<uint32_t>(digest.size()));
    EXPECT_TRUE(BuildDigestInfo(kDigestOid<CSHA1>, bytes) ==
                BuildDigestInfo(Oid::Sha1, digest.data(), 20));
}

} // namespace
