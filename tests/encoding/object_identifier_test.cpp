/*
 * Tests the object identifier reader and writer against full DER elements given as hex. Read
 * decodes an element to dotted text and records a failure unless ReadObjectIdentifier accepts it
 * and leaves a final zero octet in the buffer. The reading tests fix how the first octet is split,
 * how arcs wrap in 32 bits, and which tags and content lengths are refused. The writing tests fix
 * where malformed text stops, how values wrap, and how arcs beyond 128 content octets are dropped.
 * The last test writes and reads back each Oid constant and checks the order of the extension
 * table.
 */
#include "quillet/quillet.h"

#include "support/asn1_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Element;
using VelmoraTest::Encoded;
using VelmoraTest::Hex;

namespace {

// Every reading assertion goes through this helper, so a refused read or a missing terminator
// shows up as a test failure, and callers only compare the returned string.
std::string Read(const CASN1Element& element)
{
    CBuffer text;
    EXPECT_TRUE(ReadObjectIdentifier(element, text));
    // The terminating zero counts in the length, so a successful read never gives a length of
    // zero.
    EXPECT_GT(text.GetLength(), 0u);
    EXPECT_EQ(text.GetData()[text.GetLength() - 1], 0) << "text keeps its terminating zero";
    return text.GetString();
}

} // namespace

// Each case is a whole element: tag 06, a length, then content. For "06 01 78", 0x78 is 120, so
// the arcs are 120 / 40 = 3 and 120 % 40 = 0. For "06 02 88 37", the whole first octet 0x88 (136)
// is split as 3 and 16, and 0x37 is read on its own as 55. For "06 07 55 90 ...", the six groups
// give 42 bits, and only the low 32 are kept, which leaves 1.
TEST(ObjectIdentifier, ReadsDottedText)
{
    const struct {
        const char* der;
        const char* text;
    } cases[] = {
        {"06 03 55 04 03", "2.5.4.3"},
        {"06 09 2A 86 48 86 F7 0D 01 01 05", "1.2.840.113549.1.1.5"},
        {"06 00", "0.0"},                              // empty content counts as first octet 0
        {"06 02 55 84", "2.5"},                        // an unfinished last arc is dropped
        {"06 01 78", "3.0"},                           // the first octet is split as c/40, c%40
        {"06 01 FF", "6.15"},                          // ... with no cap on the first arc
        {"06 02 88 37", "3.16.55"},                    // ... even when it starts a longer arc
        {"06 06 55 8F FF FF FF 7F", "2.5.4294967295"}, // largest 32-bit arc
        {"06 07 55 90 80 80 80 80 01", "2.5.1"},       // arcs accumulate in 32 bits
        {"06 04 55 80 80 00", "2.5.0"},                // redundant leading 0x80 groups
    };
    // The hex is streamed into the failure message so that a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(Read(Element(c.der)), c.text) << c.der;
}

TEST(ObjectIdentifier, ReadRejectsOtherTagsAndLongContentLeavingTargetUnchanged)
{
    // 129 content octets is one more than the reader takes. The 128-octet element below is the
    // longest that is accepted.
    std::vector<uint8_t> content(129, 0x01);
    const CASN1Element tooLong(Asn1Tag::ObjectIdentifier, content.data(), 129);
    const CASN1Element longest(Asn1Tag::ObjectIdentifier, content.data(), 128);
    // Refused in turn: content over 128 octets, an OCTET STRING tag, the RELATIVE-OID tag 0D, and
    // the constructed form 26.
    const CASN1Element rejected[] = {
        tooLong, Element("04 03 55 04 03"),
        Element("0D 03 55 04 03"),       // RELATIVE-OID
        Element("26 05 04 03 55 04 03"), // constructed form
    };
    for (const CASN1Element& element : rejected) {
        CBuffer target;
        // The sentinel text shows that a refusal writes nothing into the target buffer.
        target.AssignString("sentinel");
        EXPECT_FALSE(ReadObjectIdentifier(element, target));
        EXPECT_TRUE(target.EqualsString("sentinel"));
    }
    // The first of the 128 octets is 1, which splits as 1 / 40 = 0 and 1 % 40 = 1. Each of the
    // other 127 octets adds ".1".
    std::string expected = "0.1";
    for (int i = 0; i < 127; ++i)
        expected += ".1";
    EXPECT_EQ(Read(longest), expected);
}

// Malformed text is cut at the first place scanning stops, and values wrap instead of being
// refused. With "7", 40 * 7 = 280, and 280 mod 256 gives 24 (0x18). With "2.300", 80 + 300 = 380,
// and 380 mod 256 gives 124 (0x7C). With an arc of 2^32, the value wraps to 0.
TEST(ObjectIdentifier, WritesEncoding)
{
    const struct {
        const char* text;
        const char* der;
    } cases[] = {
        {"2.5.4.3", "06 03 55 04 03"},
        {"1.2.840.113549.1.1.5", "06 09 2A 86 48 86 F7 0D 01 01 05"},
        {"2.5.4294967295", "06 06 55 8F FF FF FF 7F"},
        {"2.5.0", "06 02 55 00"},
        {"1.2.840.", "06 03 2A 86 48"}, // one trailing dot is skipped
        {"1..2", "06 01 28"},           // scanning stops at the second dot
        {"1.2x.3", "06 01 2A"},         // ... and at any other non-digit
        {"", "06 01 00"},
        {"abc", "06 01 00"},
        {"7", "06 01 18"},                 // 40 * 7 modulo 256
        {"2.300", "06 01 7C"},             // 80 + 300 modulo 256
        {"1.2.4294967296", "06 02 2A 00"}, // arcs are read modulo 2^32
    };
    // Each text is written once from a C string and once from a CBuffer, and both overloads must
    // give the same bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(Encoded(WriteObjectIdentifier(c.text)), Hex(c.der)) << c.text;
        CBuffer buffer;
        buffer.AssignString(c.text);
        EXPECT_EQ(Encoded(WriteObjectIdentifier(buffer)), Hex(c.der)) << c.text;
    }
    // A null pointer and an empty buffer give the same single zero octet as "".
    EXPECT_EQ(Encoded(WriteObjectIdentifier(nullptr)), Hex("06 01 00"));
    EXPECT_EQ(Encoded(WriteObjectIdentifier(CBuffer())), Hex("06 01 00"));
}

TEST(ObjectIdentifier, WriteLeavesOutArcsBeyond128Octets)
{
    // "1.2" encodes as the one octet 0x2A (40 + 2 = 42).
    std::string text = "1.2";
    for (int i = 0; i < 126; ++i)
        text += ".1"; // 127 content octets so far
    const std::string kept = text;
    text += ".300.1"; // 300 needs two octets: 129 > 128, so it and the rest go
    const CASN1Element element = WriteObjectIdentifier(text.c_str());
    EXPECT_EQ(element.content.GetLength(), 127u);
    EXPECT_EQ(Read(element), kept);

    // One more single-octet arc brings the content to exactly 128 octets, which is still kept, so
    // the limit is inclusive.
    const CASN1Element full = WriteObjectIdentifier((kept + ".1").c_str());
    EXPECT_EQ(full.content.GetLength(), 128u);
}

TEST(ObjectIdentifier, EveryConstantRoundTrips)
{
    const char* constants[] = {
        Oid::CommonName,
        Oid::Surname,
        Oid::SerialNumber,
        Oid::CountryName,
        Oid::LocalityName,
        Oid::StateOrProvinceName,
        Oid::StreetAddress,
        Oid::OrganizationName,
        Oid::OrganizationalUnitName,
        Oid::Title,
        Oid::Pseudonym,
        Oid::EmailAddress,
        Oid::RsaEncryption,
        Oid::Md2WithRsaEncryption,
        Oid::Md4WithRsaEncryption,
        Oid::Md5WithRsaEncryption,
        Oid::Sha1WithRsaEncryption,
        Oid::Md2,
        Oid::Md4,
        Oid::Md5,
        Oid::Sha1,
        Oid::HmacWithSha1,
        Oid::PbeWithMd2AndDesCbc,
        Oid::PbeWithMd5AndDesCbc,
        Oid::PbeWithSha1AndDesCbc,
        Oid::Pbkdf2,
        Oid::Pbes2,
        Oid::DesCbc,
        Oid::DesEde3Cbc,
        Oid::Aes128Cbc,
        Oid::Aes192Cbc,
        Oid::Aes256Cbc,
        Oid::ServerAuth,
        Oid::ClientAuth,
        Oid::CodeSigning,
        Oid::EmailProtection,
        Oid::TimeStamping,
        Oid::IdPe,
        Oid::IdQtCps,
        Oid::IdQtUnotice,
    };
    // The text read back must equal the constant exactly, so every constant has to be in the form
    // the reader produces.
    for (const char* oid : constants)
        EXPECT_EQ(Read(WriteObjectIdentifier(oid)), oid);
    const char* extensionOrder[] = {"2.5.29.35", "2.5.29.14", "2.5.29.15",
                                    "2.5.29.19", "2.5.29.32", "2.5.29.37"};
    // ASSERT stops the test here when the count differs, so the loop never indexes past the six
    // expected entries.
    ASSERT_EQ(Oid::ExtensionCount, 6u);
    for (std::size_t i = 0; i < Oid::ExtensionCount; ++i) {
        EXPECT_STREQ(Oid::Extensions[i], extensionOrder[i]);
        EXPECT_EQ(Read(WriteObjectIdentifier(Oid::Extensions[i])), extensionOrder[i]);
    }
}
