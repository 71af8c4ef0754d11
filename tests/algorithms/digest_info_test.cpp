// DigestInfo blocks as an RSA signature covers them, for each digest.
#include "quillet/quillet.h"

#include "support/vector_file.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Hex;
using VelmoraTest::ToHex;

namespace {

// Hashes the NUL-terminated message and builds a DigestInfo from THash's OID and the digest's own
// size. The DigestInfo is DER-encoded into a buffer and returned as hex. The digest array is sized
// for the largest digest, and only its first GetDigestSize bytes are used.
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
    // Each expectation is the algorithm's fixed prefix followed by the known digest of "abc". A
    // wrong OID or length shows up in the prefix part, and a wrong digest in the tail.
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
    EXPECT_EQ(EncodedDigestInfo<CSHA224>("abc"),
              "302d300d06096086480165030402040500041c"
              "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
    EXPECT_EQ(EncodedDigestInfo<CSHA256>("abc"),
              "3031300d060960864801650304020105000420"
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(EncodedDigestInfo<CSHA384>("abc"),
              "3041300d060960864801650304020205000430"
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded163"
              "1a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(EncodedDigestInfo<CSHA512>("abc"),
              "3051300d060960864801650304020305000440"
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(DigestInfo, BufferOverloadBuildsTheSameElement)
{
    const auto digest = Hex("a9993e364706816aba3e25717850c26c9cd0d89d");
    const CBuffer bytes(digest.data(), static_cast<uint32_t>(digest.size()));
    // The buffer overload and the pointer-and-length overload given Oid::Sha1 must build equal
    // elements. This ties kDigestOid<CSHA1> to Oid::Sha1.
    EXPECT_TRUE(BuildDigestInfo(kDigestOid<CSHA1>, bytes) ==
                BuildDigestInfo(Oid::Sha1, digest.data(), 20));
}

} // namespace
