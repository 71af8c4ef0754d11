// CBigInteger: INTEGER elements read and written both ways, the length
// limits, and the big-endian word store.
#include "quillet/big_integer.h"

#include "support/vector_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Hex;
using VelmoraTest::ToHex;

// Wraps the bytes of content as the content of an element with the given tag; the size is narrowed
// to 32 bits, ample for the at most 600 bytes these tests pass.
CASN1Element Element(uint8_t tag, const std::vector<uint8_t>& content)
{
    return CASN1Element(tag, content.data(), static_cast<uint32_t>(content.size()));
}

// Hex of the element's whole encoding, tag and length included, so CBigInteger(0) shows as 020100:
// tag 02, length 01, content 00.
std::string Encoded(const CASN1Element& element)
{
    CBuffer out;
    element.Encode(out);
    return ToHex(out.GetData(), out.GetLength());
}

// Hex of the magnitude in the fewest bytes its bit length needs; zero has bit length 0 and would
// give an empty string, so it is shown as 00 to match the table's zero rows.
std::string MagnitudeHex(const CBigNumber& x)
{
    // Bits rounded up to bytes: 0x100 has 9 bits and gives (9 + 7) / 8 = 2 bytes, printed as 0100.
    const uint32_t n = (x.GetBitLength() + 7) / 8;
    if (n == 0)
        return "00";
    std::vector<uint8_t> bytes(n);
    x.ToBytes(bytes.data(), n);
    return ToHex(bytes);
}

// Each row both ways: the content reads as (sign, magnitude), and the value
// writes back as the same (minimal) content.
TEST(BigInteger, ReadAndWriteTable)
{
    struct Row {
        const char* content;
        int32_t sign;
        const char* magnitude;
    };
    // Two's-complement contents: a leading 00 keeps a value with its top bit set positive (0080 is
    // +128), and a negative value's magnitude is 2^(8n) minus the content, so ff7f gives 65536 -
    // 65407 = 129, hex 81, with sign -1.
    const Row rows[] = {
        {"00", 0, "00"},
        {"01", 1, "01"},
        {"7f", 1, "7f"},
        {"0080", 1, "80"},
        {"0100", 1, "0100"},
        {"ff", -1, "01"},
        {"80", -1, "80"},
        {"ff7f", -1, "81"},
        {"ff00", -1, "0100"},
        {"8000", -1, "8000"},
        {"ff7fffffffffffffff", -1, "8000000000000001"},
        {"00ffffffffffffffffffffffff", 1, "ffffffffffffffffffffffff"},
        {"80000000000000000000000000", -1, "80000000000000000000000000"},
    };
    for (const Row& row : rows) {
        CBigInteger value;
        ASSERT_TRUE(value.ReadInteger(Element(Asn1Tag::Integer, Hex(row.content)))) << row.content;
        EXPECT_EQ(value.sign, row.sign) << row.content;
        EXPECT_EQ(MagnitudeHex(value.magnitude), row.magnitude) << row.content;
        // Writing must give back the minimal content, so every row's content is already minimal:
        // 0080 keeps its 00 because 80 alone reads as -128.
        const CASN1Element written = value.WriteInteger();
        EXPECT_EQ(written.tag, Asn1Tag::Integer);
        EXPECT_EQ(ToHex(written.content.GetData(), written.content.GetLength()), row.content);
    }
}

// Non-minimal contents are accepted on reading but never written back, so these rows are checked
// one way only; each value starts at 77, so the empty row shows that reading replaces it with
// zero.
TEST(BigInteger, ReadsLenientEncodings)
{
    struct Row {
        const char* content;
        int32_t sign;
        const char* magnitude;
    };
    // ffffff80 reads as -128 once the redundant ff bytes go: 0x100000000 - 0xffffff80 = 0x80.
    const Row rows[] = {
        {"", 0, "00"},                              // empty content reads as zero
        {"0000", 0, "00"},                          // redundant leading zeros
        {"000001", 1, "01"},    {"ffff", -1, "01"}, // redundant leading FF
        {"ffffff80", -1, "80"},
    };
    for (const Row& row : rows) {
        CBigInteger value(77);
        ASSERT_TRUE(value.ReadInteger(Element(Asn1Tag::Integer, Hex(row.content)))) << row.content;
        EXPECT_EQ(value.sign, row.sign) << row.content;
        EXPECT_EQ(MagnitudeHex(value.magnitude), row.magnitude) << row.content;
    }
}

// A refused read leaves the value as it was: each row starts from -12345 and checks that sign and
// magnitude are still that afterwards.
TEST(BigInteger, RejectsOtherTagsAndOverlongContents)
{
    struct Row {
        const char* what;
        uint8_t tag;
        std::vector<uint8_t> content;
    };
    // The limits go by the content length as given, before redundant leading bytes are dropped:
    // 513 bytes are refused even after a leading 00, 600 zero bytes though they would read as
    // zero, and a negative content of 512 bytes though a positive one of 512 is read.
    std::vector<uint8_t> positive513(513, 0x11);
    positive513[0] = 0x00;
    std::vector<uint8_t> negative512(512, 0x11);
    negative512[0] = 0x80;
    std::vector<uint8_t> longZeros(600, 0x00);
    const Row rows[] = {
        {"OCTET STRING", Asn1Tag::OctetString, {0x01}},
        {"context tag", Asn1Tag::Context2Primitive, {0x01}},
        {"constructed INTEGER", Asn1Tag::Integer | Asn1Tag::ConstructedFlag, {0x02, 0x01, 0x01}},
        {"513 content bytes", Asn1Tag::Integer, positive513},
        {"512 bytes, negative", Asn1Tag::Integer, negative512},
        {"600 zero bytes", Asn1Tag::Integer, longZeros},
    };
    for (const Row& row : rows) {
        CBigInteger value(-12345);
        EXPECT_FALSE(value.ReadInteger(Element(row.tag, row.content))) << row.what;
        EXPECT_EQ(value.sign, -1) << row.what;
        EXPECT_EQ(value.magnitude.ToUInt32(), 12345u) << row.what;
    }
}

// The longest contents that still read: 512 bytes for a positive value, 511 for a negative one.
TEST(BigInteger, LongestAcceptedContents)
{
    std::vector<uint8_t> positive(512, 0xEE);
    positive[0] = 0x7F;
    CBigInteger value;
    ASSERT_TRUE(value.ReadInteger(Element(Asn1Tag::Integer, positive)));
    EXPECT_EQ(value.sign, 1);
    // The top byte 7f holds seven bits, so 7 + 511 * 8 = 4095 bits.
    EXPECT_EQ(value.magnitude.GetBitLength(), 4095u);
    EXPECT_EQ(ToHex(value.WriteInteger().content.GetData(), 512), ToHex(positive));

    std::vector<uint8_t> negative(511, 0x00);
    negative[0] = 0x80; // -2^4087
    ASSERT_TRUE(value.ReadInteger(Element(Asn1Tag::Integer, negative)));
    EXPECT_EQ(value.sign, -1);
    // The magnitude 2^4087 has 4088 bits, and 80 followed by zeros is already minimal, so it
    // writes back as the same 511 bytes.
    EXPECT_EQ(value.magnitude.GetBitLength(), 4088u);
    const CASN1Element written = value.WriteInteger();
    EXPECT_EQ(written.content.GetLength(), 511u);
    EXPECT_EQ(ToHex(written.content.GetData(), written.content.GetLength()), ToHex(negative));
}

// Values at the edges of one- and two-byte contents: 127 fits one byte, 128 needs a 00 in front,
// -128 is the single byte 80 and -129 needs ff7f.
TEST(BigInteger, ConstructionAndEncoding)
{
    EXPECT_EQ(Encoded(CBigInteger(0).WriteInteger()), "020100");
    EXPECT_EQ(Encoded(CBigInteger(127).WriteInteger()), "02017f");
    EXPECT_EQ(Encoded(CBigInteger(128).WriteInteger()), "02020080");
    EXPECT_EQ(Encoded(CBigInteger(256).WriteInteger()), "02020100");
    EXPECT_EQ(Encoded(CBigInteger(-1).WriteInteger()), "0201ff");
    EXPECT_EQ(Encoded(CBigInteger(-128).WriteInteger()), "020180");
    EXPECT_EQ(Encoded(CBigInteger(-129).WriteInteger()), "0202ff7f");
    // INT32_MIN has no positive int32 counterpart, yet its magnitude 0x80000000 writes as the four
    // bytes 80000000.
    EXPECT_EQ(Encoded(CBigInteger(INT32_MIN).WriteInteger()), "020480000000");
    EXPECT_EQ(Encoded(CBigInteger(INT32_MAX).WriteInteger()), "02047fffffff");

    CBigNumber five;
    five.FromUInt32(5);
    // Only the sign of the second argument counts: -7 gives -1 and 3 gives 1; a zero sign makes
    // the value zero whatever the magnitude, and a zero magnitude gives sign 0 even with -1.
    EXPECT_EQ(CBigInteger(five, -7).sign, -1);
    EXPECT_EQ(CBigInteger(five, 3).sign, 1);
    EXPECT_EQ(CBigInteger(five, 0).sign, 0);
    EXPECT_TRUE(CBigInteger(five, 0).magnitude.IsZero());
    EXPECT_EQ(CBigInteger(CBigNumber(), -1).sign, 0);
}

TEST(BigInteger, StoreUInt32BigEndian)
{
    // The guard bytes aa and bb on both sides show that exactly four bytes are stored, most
    // significant first.
    uint8_t out[6] = {0xAA, 0, 0, 0, 0, 0xBB};
    StoreUInt32BigEndian(out + 1, 0x01020304u);
    EXPECT_EQ(ToHex(out, 6), "aa01020304bb");
}

} // namespace
