/*
 * Tests the Base64 encoder and decoder with Google Test tables. It covers encoding with optional
 * line breaks, and strict decoding that skips white space but refuses bad padding and bytes
 * outside the standard alphabet. It also covers round trips over many lengths, and a PEM-style
 * request that decodes only after its armour strings are removed. The helpers turn a CBuffer into
 * a std::string so that results compare byte for byte. Each rejecting case starts from a sentinel
 * buffer, which shows that a failed decode leaves its output as it was.
 */
#include "quillet/quillet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

using namespace Kestrav::Platform::Security::Crypto::Quillet;

namespace {

// Copies exactly GetLength() bytes, including embedded zeros and a counted terminator, so a
// comparison sees the whole buffer.
std::string Text(const CBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength());
}

// An empty buffer has a null data pointer, so this returns an empty string without passing that
// pointer to the string constructor.
std::string Bytes(const CBuffer& buffer)
{
    return buffer.GetLength() == 0 ? std::string() : Text(buffer);
}

std::string ReadFile(const std::string& relative)
{
    // Binary mode keeps CR bytes intact, which the CRLF fixture depends on.
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    // A missing file fails this expectation but still returns an empty string, so the caller's own
    // assertions report the failure.
    EXPECT_TRUE(in.good()) << relative;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A buffer that no successful decoding produces, to see it left untouched.
CBuffer Sentinel() { return CBuffer("sentinel", 8); }

} // namespace

TEST(Base64, EncodeTable)
{
    struct Case {
        std::string bytes;
        uint32_t lineLength;
        std::string text; // without the terminator
    };
    // Expected texts use = padding up to a multiple of four symbols. For "abcd" with a line length
    // of 3, the eight symbols YWJjZA== split after every third one into YWJ, jZA and ==, and the
    // short last line also ends with an LF.
    const Case cases[] = {
        {"", 0, ""},
        {"", 4, ""},
        {"a", 0, "YQ=="},
        {"ab", 0, "YWI="},
        {"abc", 0, "YWJj"},
        {"abcd", 0, "YWJjZA=="},
        {std::string("\0\xff\xfe", 3), 0, "AP/+"},
        {std::string("\xfb\xef\xbe", 3), 0, "++++"},
        {std::string("\xff\xff\xff", 3), 0, "////"},
        // Line breaks: an LF after every lineLength-th character and after the
        // last one, never an empty line.
        {"abcdef", 4, "YWJj\nZGVm\n"},
        {"abcd", 4, "YWJj\nZA==\n"},
        {"abcd", 3, "YWJ\njZA\n==\n"},
        {"abcd", 6, "YWJjZA\n==\n"},
        {"abcd", 100, "YWJjZA==\n"},
        {"abc", 1, "Y\nW\nJ\nj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("bytes \"" + c.bytes + "\" line " + std::to_string(c.lineLength));
        // Starting from the sentinel shows that the encoder replaces the existing content instead
        // of appending to it.
        CBuffer out = Sentinel();
        EncodeBase64(out, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.lineLength);
        // The terminator is counted, so an empty input encodes to a one-byte buffer that holds
        // only the zero.
        EXPECT_EQ(Text(out), c.text + '\0') << "a text buffer with its terminator counted";

        // The CBuffer overload must produce a buffer equal to the one from the pointer-and-length
        // overload for the same bytes.
        const CBuffer source(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        CBuffer viaBuffer;
        EncodeBase64(viaBuffer, source, c.lineLength);
        EXPECT_TRUE(viaBuffer == out);
    }
}

TEST(Base64, DecodeAcceptsTable)
{
    struct Case {
        const char* name;
        const char* text;
        std::string bytes;
    };
    // Padding leftovers are dropped. In YR==, Y is 24 and R is 17, so the byte is 24*4 + 17/16 =
    // 97, which is 'a'. The remaining 17 mod 16 = 1 is ignored, not refused. All six C white-space
    // characters are skipped anywhere, even inside a group or between the pads.
    const Case cases[] = {
        {"empty text", "", ""},
        {"only white space", " \r\n", ""},
        {"every white-space character", " \t\n\v\f\r", ""},
        {"one byte", "YQ==", "a"},
        {"two bytes", "YWI=", "ab"},
        {"three bytes", "YWJj", "abc"},
        {"low bits before == ignored", "YR==", "a"},
        {"low bits before = ignored", "YWJ=", "ab"},
        {"white space between pads", "YQ=\n=", "a"},
        {"white space after the pads", "YQ==\r\n  ", "a"},
        {"CRLF lines", "YWJj\r\nZGVm\r\n", "abcdef"},
        {"CR lines", "YWJj\rZGVm\r", "abcdef"},
        {"indentation inside a group", "  Y W\tJ\vj\f", "abc"},
        {"full alphabet", "AP/+++//", std::string("\0\xff\xfe\xfb\xef\xff", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer out = Sentinel();
        // ASSERT ends the test at the first refused case, because the later checks would only
        // compare against the sentinel.
        ASSERT_TRUE(DecodeBase64(out, c.text));
        EXPECT_EQ(Bytes(out), c.bytes) << "exactly the decoded bytes, no terminator";
        // A successful decode of nothing gives a truly empty buffer with a null data pointer, not
        // a zero-length block.
        if (c.bytes.empty()) {
            EXPECT_EQ(out.GetData(), nullptr);
        }
    }
}

TEST(Base64, DecodeRejectsTableAndLeavesTheOutputAlone)
{
    // The decoder does not strip armour itself, so valid Base64 wrapped in the armour strings is
    // refused as a whole.
    const std::string armoured =
        std::string(kRequestArmourBegin) + "\nYWJj\n" + kRequestArmourEnd + "\n";
    struct Case {
        const char* name;
        std::string text;
    };
    // The symbol count must be a multiple of four. = may fill only the last one or two places of
    // the final group. Any byte outside the standard alphabet is refused, including the URL-safe -
    // and _, control bytes and bytes of 0x80 or more.
    const Case cases[] = {
        {"no pad, 2 symbols", "YQ"},
        {"no pad, 3 symbols", "YWJ"},
        {"one symbol", "Y"},
        {"5 symbols", "YWJjZ"},
        {"pad at the second place of a group", "Y==="},
        {"pad at the first place of a group", "===="},
        {"pad at the start of a second group", "YWJj===="},
        {"data after a padded group", "YQ==YQ=="},
        {"symbol between pads", "YQ=Q"},
        {"single pad ending a 2-symbol group", "YQ="},
        {"minus sign", "YW-j"},
        {"underscore", "YW_j"},
        {"byte 0x80", "YWJ\x80"},
        {"byte 0xff", "\xffYWJj"},
        {"control byte 0x01", "YW\x01j"},
        {"armour lines still present", armoured},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer out = Sentinel();
        // Comparing the data pointer as well shows that a failed decode neither rewrites nor
        // reallocates the output.
        const uint8_t* before = out.GetData();
        EXPECT_FALSE(DecodeBase64(out, c.text.c_str()));
        EXPECT_EQ(out.GetData(), before);
        EXPECT_EQ(Bytes(out), "sentinel");
    }
}

TEST(Base64, RoundTripOfEveryLengthAndLineLength)
{
    // The fixed seed makes the random bytes, and so any failure, reproducible. n runs from 0 to
    // 70, which covers every remainder modulo 3 and lines shorter than, equal to and longer than a
    // group.
    std::mt19937 random(7);
    std::string bytes;
    for (uint32_t n = 0; n <= 70; ++n) {
        for (uint32_t lineLength : {0u, 1u, 4u, 5u, 64u, 76u}) {
            CBuffer text;
            // bytes holds exactly n bytes at this point, because the next byte is appended only
            // after the inner loop.
            EncodeBase64(text, bytes.data(), n, lineLength);
            // The encoded text contains no zero byte, so strlen plus the counted terminator must
            // equal the length.
            ASSERT_EQ(std::strlen(text.GetString()) + 1, text.GetLength());
            CBuffer decoded;
            ASSERT_TRUE(DecodeBase64(decoded, text.GetString())) << n << " " << lineLength;
            EXPECT_EQ(Bytes(decoded), bytes);
        }
        bytes.push_back(static_cast<char>(random()));
    }
}

TEST(Base64, BufferOverloadStopsAtTheFirstZeroOrTheEnd)
{
    CBuffer out;
    // The text ends at the first zero byte, so ZGVm after it is never decoded. Without a zero,
    // decoding stops at the buffer's length.
    ASSERT_TRUE(DecodeBase64(out, CBuffer("YWJj\0ZGVm", 9)));
    EXPECT_EQ(Bytes(out), "abc");
    ASSERT_TRUE(DecodeBase64(out, CBuffer("YWJjZGVm", 8))) << "no terminator";
    EXPECT_EQ(Bytes(out), "abcdef");
    ASSERT_TRUE(DecodeBase64(out, CBuffer()));
    EXPECT_EQ(out.GetLength(), 0u);

    // Text and output may be one buffer.
    CBuffer same;
    // AssignString counts the terminator, so the buffer holds five bytes and decoding stops at the
    // zero.
    same.AssignString("YWJj");
    ASSERT_TRUE(DecodeBase64(same, same));
    EXPECT_EQ(Bytes(same), "abc");
    // Encoding in place turns the three bytes back into four symbols plus the counted terminator.
    EncodeBase64(same, same);
    EXPECT_EQ(Text(same), std::string("YWJj", 5));
}

TEST(Base64, NullTextDecodesAsEmpty)
{
    CBuffer out = Sentinel();
    // A null pointer is treated as empty text. The call succeeds and replaces the sentinel with an
    // empty buffer.
    EXPECT_TRUE(DecodeBase64(out, static_cast<const char*>(nullptr)));
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST(Base64, ArmouredRequestDecodesOnceItsArmourIsRemoved)
{
    // A request written by the OpenSSL command line.
    std::string pem = ReadFile("fuzz/corpus/base64/request.pem");
    // The DER file is what the Base64 body must reproduce byte for byte.
    const std::string der = ReadFile("fuzz/corpus/asn1/request.der");
    ASSERT_FALSE(der.empty());

    CBuffer out = Sentinel();
    EXPECT_FALSE(DecodeBase64(out, pem.c_str()));
    for (const char* armour : {kRequestArmourBegin, kRequestArmourEnd}) {
        const auto at = pem.find(armour);
        ASSERT_NE(at, std::string::npos) << armour;
        // Only the armour strings are erased. The line breaks around them remain and are skipped
        // as white space.
        pem.erase(at, std::strlen(armour));
    }
    ASSERT_TRUE(DecodeBase64(out, pem.c_str()));
    EXPECT_EQ(Bytes(out), der);

    // The same request on CRLF lines, and re-encoded on one line.
    ASSERT_TRUE(DecodeBase64(out, ReadFile("fuzz/corpus/base64/request-crlf.b64").c_str()));
    EXPECT_EQ(Bytes(out), der);
    CBuffer oneLine;
    // Called without a line length, the encoder writes the whole request on one line, which strchr
    // confirms.
    EncodeBase64(oneLine, out);
    EXPECT_EQ(std::strchr(oneLine.GetString(), '\n'), nullptr);
    ASSERT_TRUE(DecodeBase64(out, oneLine));
    EXPECT_EQ(Bytes(out), der);
}
