/*
 * Tests how CDirectoryString reads ASN.1 string elements and hands them back through GetText as
 * zero-terminated narrow text. Read accepts the directory string types and rejects everything
 * else, leaving the earlier value in place. The utf8Valid, narrowValid and wideValid flags show
 * that Read fills one representation. GetText then derives the others and keeps them until the
 * next Read. Two helpers build elements from hex and check and strip the terminator.
 */
#include "quillet/quillet.h"

#include "support/asn1_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Hex;

namespace {

// Builds an element of the given tag whose content is the bytes spelled in hex;
// Str(PrintableString, "54 65") holds the two bytes of "Te".
CASN1Element Str(uint8_t tag, const std::string& hexContent)
{
    const std::vector<uint8_t> bytes = Hex(hexContent);
    return CASN1Element(tag, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The text with its terminator checked and stripped.
std::string Text(const CBuffer& text)
{
    // An empty buffer cannot even hold the terminator, so it counts as a failure and a placeholder
    // is returned rather than reading before the first byte.
    EXPECT_GT(text.GetLength(), 0u);
    if (text.GetLength() == 0)
        return "<empty buffer>";
    EXPECT_EQ(text.GetData()[text.GetLength() - 1], 0);
    // The final zero is dropped, so "Test" comes from a five-byte buffer.
    return std::string(reinterpret_cast<const char*>(text.GetData()), text.GetLength() - 1);
}

} // namespace

TEST(DirectoryString, ReadsEveryAcceptedTypeAsNarrowText)
{
    // Each case pairs a tag and hex content with the expected UTF-8 text; for example BMP "03 A9"
    // is U+03A9, which comes out as the two bytes CE A9.
    const struct {
        uint8_t tag;
        const char* content;
        std::string text;
    } cases[] = {
        {Asn1Tag::PrintableString, "54 65 73 74", "Test"},
        {Asn1Tag::NumericString, "31 32", "12"},
        {Asn1Tag::Ia5String, "61 40 62", "a@b"},
        {Asn1Tag::VisibleString, "41", "A"},
        {Asn1Tag::GraphicString, "41", "A"},
        {Asn1Tag::GeneralString, "41", "A"},
        {Asn1Tag::VideotexString, "41", "A"},
        // Single-byte types come back byte for byte, with no code-page conversion.
        {Asn1Tag::TeletexString, "E9 FF", "\xE9\xFF"},
        {Asn1Tag::PrintableString, "C5 BD", "\xC5\xBD"},
        {Asn1Tag::PrintableString, "", ""},
        // An embedded zero ends the value.
        {Asn1Tag::PrintableString, "61 62 00 63 64", "ab"},
        {Asn1Tag::Utf8String, "C5 BD 6C 75 C5 A5",
         "\xC5\xBD"
         "lu\xC5\xA5"},
        {Asn1Tag::Utf8String, "F0 9F 98 80", "\xF0\x9F\x98\x80"},
        {Asn1Tag::Utf8String, "61 00 62", "a"},
        {Asn1Tag::Utf8String, "", ""},
        // Invalid UTF-8 becomes U+FFFD on the way through UTF-16.
        {Asn1Tag::Utf8String, "C3 28", "\xEF\xBF\xBD("},
        {Asn1Tag::Utf8String, "ED A0 80 41",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "A"},
        {Asn1Tag::BmpString, "00 54 00 65", "Te"},
        {Asn1Tag::BmpString, "03 A9 00 20", "\xCE\xA9 "},
        {Asn1Tag::BmpString, "D8 3D DE 00", "\xF0\x9F\x98\x80"}, // surrogate pair
        {Asn1Tag::BmpString, "D8 00 00 41",
         "\xEF\xBF\xBD"
         "A"}, // lone surrogate
        {Asn1Tag::BmpString, "00 41 00 00 00 42", "A"},
        {Asn1Tag::BmpString, "", ""},
    };
    // A fresh object per case keeps state from earlier cases out of the result.
    for (const auto& c : cases) {
        CDirectoryString s;
        ASSERT_TRUE(s.Read(Str(c.tag, c.content))) << int(c.tag) << " " << c.content;
        EXPECT_EQ(Text(s.GetText()), c.text) << int(c.tag) << " " << c.content;
        // The first GetText has already made and kept the text, so this checks that the kept copy
        // matches.
        EXPECT_EQ(Text(s.GetText()), c.text) << "second call, from the stored text";
    }
}

TEST(DirectoryString, RejectsOtherTypesLeavingValueUnchanged)
{
    // 0x33 and 0x2C are the constructed forms of the PrintableString and UTF8String tags, so
    // rejection covers encoding form as well as type.
    const CASN1Element rejected[] = {
        Str(Asn1Tag::BmpString, "00 54 00"), // odd length
        Str(Asn1Tag::UniversalString, "00 00 00 54"),
        Str(0x33, "13 01 41"), // constructed PrintableString
        Str(0x2C, "0C 01 41"), // constructed UTF8String
        Str(Asn1Tag::OctetString, "41"),
        Str(Asn1Tag::Null, ""),
        Str(0x1D, "41"),
        Str(0x11, "41"),
    };
    for (const CASN1Element& element : rejected) {
        CDirectoryString s;
        // A valid value is read first so each failed Read can be shown to leave it untouched.
        ASSERT_TRUE(s.Read(Str(Asn1Tag::Utf8String, "4F 6C 64")));
        EXPECT_FALSE(s.Read(element)) << int(element.tag);
        EXPECT_EQ(Text(s.GetText()), "Old");
    }
}

TEST(DirectoryString, ReadReplacesEveryRepresentation)
{
    CDirectoryString s;
    // A default object still yields a terminated empty text.
    EXPECT_EQ(Text(s.GetText()), ""); // nothing read yet

    ASSERT_TRUE(s.Read(Str(Asn1Tag::Utf8String, "61")));
    // A UTF8String read sets only the UTF-8 flag; the other forms are built on demand by GetText.
    EXPECT_TRUE(s.utf8Valid && !s.narrowValid && !s.wideValid);
    EXPECT_EQ(Text(s.GetText()), "a");
    EXPECT_TRUE(s.utf8Valid && s.narrowValid && s.wideValid); // made ones are kept

    // Each Read clears the flags of forms it did not produce, so the earlier "a" cannot come back
    // from a stale representation.
    ASSERT_TRUE(s.Read(Str(Asn1Tag::BmpString, "00 62")));
    EXPECT_TRUE(s.wideValid && !s.narrowValid && !s.utf8Valid);
    EXPECT_EQ(Text(s.GetText()), "b");

    ASSERT_TRUE(s.Read(Str(Asn1Tag::PrintableString, "63")));
    EXPECT_TRUE(s.narrowValid && !s.wideValid && !s.utf8Valid);
    EXPECT_EQ(Text(s.GetText()), "c");
}
