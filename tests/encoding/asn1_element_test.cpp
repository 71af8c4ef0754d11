/*
 * Tests CASN1Element decoding, encoding, child lookup and equality, CASN1Cursor traversal, and the
 * primitive readers and writers built on them. Local helpers decode from byte vectors, build a
 * sentinel element to prove that failed calls write nothing, and generate deeply nested SEQUENCEs
 * to probe the depth bound. Most tests are tables: each input is decoded, then re-encoded or
 * walked, and compared with the expected hex. Built elements whose content never went through
 * Decode are used to show that child walks stop at the first malformed child. The last test
 * round-trips every .der file in a corpus directory and rebuilds each constructed element from its
 * children.
 */
#include "quillet/quillet.h"

#include "crypto/encoding/asn1_header.h"
#include "support/asn1_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Buffer;
using VelmoraTest::Bytes;
using VelmoraTest::Element;
using VelmoraTest::Encoded;
using VelmoraTest::Hex;
using VelmoraTest::Of;
using VelmoraTest::ReadBytes;

namespace {

bool Decode(CASN1Element& element, const Bytes& bytes)
{
    // Sizes are narrowed to 32 bits, because the Decode overload takes a uint32_t length.
    return element.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// An element no decoding produces, to see a failed reader leave it alone.
CASN1Element Sentinel()
{
    // The content and the set indefinite flag make any overwrite by a failed decode or read show
    // up in an equality check.
    CASN1Element element(0x24, "keep", 4);
    element.indefinite = true;
    return element;
}

// n SEQUENCEs nested in each other around `inner`, in the definite form with
// 4-octet lengths (so every level has the same header size) or in the
// indefinite form.
Bytes Nest(uint32_t n, const Bytes& inner, bool indefinite)
{
    Bytes out;
    if (indefinite) {
        // Each indefinite level costs 4 octets: the 30 80 header, plus one 00 00 end-of-contents
        // appended after inner.
        out.reserve(4 * static_cast<size_t>(n) + inner.size());
        for (uint32_t k = 0; k < n; ++k) {
            out.push_back(0x30);
            out.push_back(0x80);
        }
        out.insert(out.end(), inner.begin(), inner.end());
        out.insert(out.end(), 2 * static_cast<size_t>(n), 0x00);
        return out;
    }
    // The definite form uses 6 header octets per level: 0x30, then 0x84, then four big-endian
    // length octets. Each length counts everything after its own header. For example, n = 2 with
    // empty inner gives 12 octets: level 0 has length 12 - 0 - 6 = 6, and level 1 has length 0.
    out.resize(6 * static_cast<size_t>(n) + inner.size());
    std::copy(inner.begin(), inner.end(), out.begin() + 6 * static_cast<ptrdiff_t>(n));
    for (uint32_t k = 0; k < n; ++k) {
        const size_t at = 6 * static_cast<size_t>(k);
        const size_t length = out.size() - at - 6;
        out[at] = 0x30;
        out[at + 1] = 0x84;
        for (int octet = 0; octet < 4; ++octet)
            out[at + 2 + octet] = static_cast<uint8_t>(length >> (8 * (3 - octet)));
    }
    return out;
}

} // namespace

TEST(Asn1Element, ConstructorsAndDefaults)
{
    const CASN1Element null;
    EXPECT_EQ(null.tag, Asn1Tag::Null);
    EXPECT_FALSE(null.indefinite);
    EXPECT_EQ(null.content.GetLength(), 0u);
    EXPECT_EQ(Encoded(null), Hex("05 00")) << "the DER NULL value";

    const CASN1Element sequence(Asn1Tag::Sequence);
    EXPECT_EQ(Encoded(sequence), Hex("30 00"));

    CASN1Element indefinite;
    ASSERT_TRUE(Decode(indefinite, Hex("30 80 02 01 05 00 00")));
    // Retagging keeps the indefinite flag and points at the same content buffer instead of copying
    // it.
    const CASN1Element retagged(Asn1Tag::Context0, indefinite);
    EXPECT_EQ(retagged.tag, Asn1Tag::Context0);
    EXPECT_TRUE(retagged.indefinite);
    EXPECT_EQ(retagged.content.GetData(), indefinite.content.GetData()) << "content is shared";

    const CBuffer bytes("ab", 2);
    const CASN1Element shared(Asn1Tag::OctetString, bytes);
    EXPECT_EQ(shared.content.GetData(), bytes.GetData());
}

TEST(Asn1Element, DecodeAcceptsTable)
{
    struct Case {
        const char* name;
        std::string blob;
        uint8_t tag;
        bool indefinite;
        const char* content;
    };
    // The long-form case has 256 hex digits, which are 128 octets and match the 0x80 length; its
    // content pointer is null, so only the tag and flag are checked. Indefinite content stops
    // before the outer end-of-contents but keeps any inner ones.
    const Case cases[] = {
        {"empty SEQUENCE", "30 00", 0x30, false, ""},
        {"NULL", "05 00", 0x05, false, ""},
        {"INTEGER", "02 01 05", 0x02, false, "05"},
        {"nested SEQUENCE", "30 05 30 03 02 01 05", 0x30, false, "30 03 02 01 05"},
        {"context [0] constructed", "A0 03 02 01 02", 0xA0, false, "02 01 02"},
        {"long form, 1 octet", "04 81 80" + std::string(256, '0'), 0x04, false, nullptr},
        {"primitive content is not inspected", "04 02 30 05", 0x04, false, "30 05"},
        {"identifier 1F taken as one octet", "1F 01 00", 0x1F, false, "00"},
        {"00 00 inside a definite SEQUENCE is an element", "30 02 00 00", 0x30, false, "00 00"},
        {"indefinite inside definite", "30 06 30 80 05 00 00 00", 0x30, false, "30 80 05 00 00 00"},
        {"definite inside indefinite", "30 80 30 02 05 00 00 00", 0x30, true, "30 02 05 00"},
        {"empty indefinite", "30 80 00 00", 0x30, true, ""},
        {"indefinite in indefinite", "30 80 31 80 05 00 00 00 00 00", 0x30, true,
         "31 80 05 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from Sentinel shows that a successful decode sets every field, including
        // resetting the indefinite flag to false.
        CASN1Element element = Sentinel();
        const Bytes blob = Hex(c.blob);
        ASSERT_TRUE(Decode(element, blob));
        EXPECT_EQ(element.tag, c.tag);
        EXPECT_EQ(element.indefinite, c.indefinite);
        if (c.content != nullptr) {
            EXPECT_EQ(Of(element.content), Hex(c.content));
        }
    }
}

// The decoder is BER, not DER: these forms are accepted on purpose (requests
// and certificates from older tools carry them). Do not tighten them.
TEST(Asn1Element, LenientIndefiniteLengthIsAcceptedAndReencodedAsIs)
{
    CASN1Element element;
    const Bytes blob = Hex("30 80 02 01 05 00 00");
    ASSERT_TRUE(Decode(element, blob));
    EXPECT_TRUE(element.indefinite);
    EXPECT_EQ(Of(element.content), Hex("02 01 05"));
    EXPECT_EQ(element.GetChildCount(), 1u);
    // Re-encoding keeps the indefinite header and the trailing end-of-contents, so such input
    // round-trips exactly.
    EXPECT_EQ(Encoded(element), blob);
}

TEST(Asn1Element, LenientNonMinimalLengthsAreAcceptedAndReencodedMinimally)
{
    struct Case {
        const char* blob;
        const char* reencoded;
    };
    const Case cases[] = {
        {"04 81 05 01 02 03 04 05", "04 05 01 02 03 04 05"},
        {"04 82 00 02 AA BB", "04 02 AA BB"},
        {"04 84 00 00 00 02 AA BB", "04 02 AA BB"},
        {"04 81 00", "04 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blob);
        CASN1Element element;
        ASSERT_TRUE(Decode(element, Hex(c.blob)));
        // Non-minimal lengths are re-encoded minimally, so for these inputs decode followed by
        // encode is not the identity.
        EXPECT_EQ(Encoded(element), Hex(c.reencoded));
    }
}

TEST(Asn1Element, DecodeRejectsTableAndLeavesTheElementAlone)
{
    struct Case {
        const char* name;
        const char* blob;
    };
    // The wrapping cases pick lengths whose sum with the header offset overflows 32 bits to 0 or
    // 1. Such a length must be rejected, never treated as fitting the input.
    const Case cases[] = {
        {"empty input", ""},
        {"identifier only", "30"},
        {"indefinite primitive", "04 80 00 00"},
        {"one trailing byte", "30 03 02 01 05 00"},
        {"two elements", "05 00 05 00"},
        {"content shorter than its length", "04 03 01 02"},
        {"nested element overruns its parent", "30 03 02 04 01"},
        {"parent content ends inside a header", "30 03 05 00 05"},
        {"malformed three levels down", "30 04 30 02 30 01"},
        {"long form octets missing", "04 82 01"},
        {"5 length octets", "04 85 00 00 00 00 01 00"},
        {"reserved length octet FF", "04 FF 00"},
        {"4-octet length beyond the input", "04 84 FF FF FF FF 01 02 03"},
        {"4-octet length that wraps 32 bits to 0", "30 84 FF FF FF FA"},
        {"4-octet length that wraps 32 bits to 1", "04 84 FF FF FF FB 00"},
        {"nested 4-octet length that wraps", "30 07 04 84 FF FF FF FB 00"},
        {"nested 4-octet length that wraps to 0", "30 06 04 84 FF FF FF FA"},
        {"indefinite too short", "30 80 00"},
        {"indefinite without end-of-contents", "30 80 02 01 05"},
        {"indefinite with half an end-of-contents", "30 80 02 01 05 00"},
        {"indefinite, child overruns", "30 80 02 05 01 00 00"},
        {"indefinite, child ends at the input's end", "30 80 02 02 01 02"},
        {"indefinite, malformed grandchild", "30 80 30 03 02 04 01 00 00"},
        {"indefinite, trailing byte", "30 80 00 00 00"},
        {"indefinite, wrapping child length", "30 80 04 84 FF FF FF FB 00 00 00"},
        {"indefinite, child length wrapping to 0", "30 80 04 84 FF FF FF FA 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CASN1Element element = Sentinel();
        EXPECT_FALSE(Decode(element, Hex(c.blob)));
        // Every failure, at any depth, leaves the target equal to a fresh Sentinel.
        EXPECT_TRUE(element == Sentinel());
    }
    CASN1Element element = Sentinel();
    // A null pointer with zero length and an empty CBuffer both count as empty input and fail.
    EXPECT_FALSE(element.Decode(nullptr, 0));
    EXPECT_FALSE(element.Decode(CBuffer()));
    EXPECT_TRUE(element == Sentinel());
}

TEST(Asn1Element, NestingIsBoundedAtMaxDepth)
{
    // Leaves count as levels. Nest(max, {}) and Nest(max - 1, NULL) both reach exactly kMaxDepth
    // levels, while max + 1 empty SEQUENCEs, or max SEQUENCEs around a NULL, exceed it by one.
    const uint32_t max = CASN1Element::kMaxDepth;
    for (bool indefinite : {false, true}) {
        SCOPED_TRACE(indefinite ? "indefinite" : "definite");
        CASN1Element element;
        // The outermost element is level 1.
        EXPECT_TRUE(Decode(element, Nest(max, {}, indefinite)));
        EXPECT_TRUE(Decode(element, Nest(max - 1, Hex("05 00"), indefinite)));
        EXPECT_FALSE(Decode(element, Nest(max + 1, {}, indefinite)));
        EXPECT_FALSE(Decode(element, Nest(max, Hex("05 00"), indefinite)));
    }
}

TEST(Asn1Element, HundredThousandNestedSequencesAreRejected)
{
    // The header grammar descends once per level; the bound keeps the stack
    // small and the rejection immediate.
    const uint32_t levels = 100000;
    // Headers with no end-of-contents at all: the depth bound must fail the input before its
    // truncation is noticed.
    Bytes headersOnly;
    for (uint32_t k = 0; k < levels; ++k) {
        headersOnly.push_back(0x30);
        headersOnly.push_back(0x80);
    }
    CASN1Element element = Sentinel();
    EXPECT_FALSE(Decode(element, headersOnly));
    EXPECT_FALSE(Decode(element, Nest(levels, {}, true))) << "well terminated";
    // The definite form is 600000 octets, so every 4-octet length fits and only the depth bound
    // can reject it.
    EXPECT_FALSE(Decode(element, Nest(levels, {}, false))) << "definite lengths";
    EXPECT_TRUE(element == Sentinel());

    // Children are walked with the same bound when the content was not
    // decoded first.
    const CASN1Element built(Asn1Tag::Sequence, Buffer(Nest(levels, {}, true)));
    EXPECT_EQ(built.GetChildCount(), 0u);
    EXPECT_TRUE(built.GetChild(0) == CASN1Element());
}

TEST(Asn1Element, EncodeWritesMinimalLengths)
{
    struct Case {
        uint32_t length;
        const char* header;
    };
    // 127 is the largest short-form length and 128 the first to need the 81 prefix. Each extra
    // length octet starts at the next power of 256, for example 300 = 0x012C gives 82 01 2C.
    const Case cases[] = {
        {0, "04 00"},
        {127, "04 7F"},
        {128, "04 81 80"},
        {200, "04 81 C8"},
        {255, "04 81 FF"},
        {256, "04 82 01 00"},
        {300, "04 82 01 2C"},
        {65535, "04 82 FF FF"},
        {65536, "04 83 01 00 00"},
        {16777216, "04 84 01 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const CASN1Element element = WriteOctetString(Buffer(Bytes(c.length, 0xA5)));
        const Bytes encoded = Encoded(element);
        const Bytes header = Hex(c.header);
        ASSERT_EQ(encoded.size(), header.size() + c.length);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), encoded.begin()));
        CASN1Element decoded;
        ASSERT_TRUE(Decode(decoded, encoded));
        // Decoding the written octets must give back an element equal to the one that was written.
        EXPECT_TRUE(decoded == element);
    }
}

TEST(Asn1Element, ChildrenAreFoundInTheContent)
{
    CASN1Element sequence;
    ASSERT_TRUE(Decode(sequence, Hex("30 0D 02 01 05 30 80 05 00 00 00 04 02 61 62")));
    ASSERT_EQ(sequence.GetChildCount(), 3u);

    const CASN1Element integer = sequence.GetChild(0);
    EXPECT_EQ(integer.tag, Asn1Tag::Integer);
    EXPECT_EQ(Of(integer.content), Hex("05"));
    EXPECT_EQ(integer.GetChildCount(), 0u) << "primitive";
    // Asking a primitive for a child, or asking for an index out of range, gives a default element
    // rather than an error.
    EXPECT_TRUE(integer.GetChild(0) == CASN1Element());

    const CASN1Element inner = sequence.GetChild(1);
    EXPECT_EQ(inner.tag, Asn1Tag::Sequence);
    EXPECT_TRUE(inner.indefinite);
    EXPECT_EQ(Of(inner.content), Hex("05 00"));
    EXPECT_EQ(inner.GetChildCount(), 1u);
    // The one child here is itself a NULL, which equals a default element, so this line matches
    // the child that was found.
    EXPECT_TRUE(inner.GetChild(0) == CASN1Element());

    EXPECT_EQ(Of(sequence.GetChild(2).content), Hex("61 62"));
    EXPECT_TRUE(sequence.GetChild(3) == CASN1Element()) << "out of range";
    EXPECT_TRUE(sequence.GetChild(UINT32_MAX) == CASN1Element());

    // Content that was never decoded: the walk stops at the first bad element.
    const CASN1Element built(Asn1Tag::Sequence, Buffer(Hex("02 01 05 02 05 01")));
    EXPECT_EQ(built.GetChildCount(), 1u);
    EXPECT_TRUE(built.GetChild(1) == CASN1Element());
}

// The cursor finds the children GetChild finds, in order, for decoded
// content, built content that turns malformed, and elements without children.
TEST(Asn1Cursor, VisitsTheChildrenGetChildFinds)
{
    CASN1Element decoded;
    ASSERT_TRUE(Decode(decoded, Hex("30 0D 02 01 05 30 80 05 00 00 00 04 02 61 62")));
    const CASN1Element cases[] = {
        decoded,
        CASN1Element(Asn1Tag::Sequence, Buffer(Hex("02 01 05 02 05 01"))), // stops at the second
        CASN1Element(Asn1Tag::Sequence),
        CASN1Element(Asn1Tag::OctetString, Buffer(Hex("02 01 05"))), // primitive: no children
    };
    for (const CASN1Element& parent : cases) {
        SCOPED_TRACE(::testing::PrintToString(Encoded(parent)));
        const uint32_t count = parent.GetChildCount();
        // Each Next must yield the same element as GetChild at the same index, with GetIndex
        // counting the children already consumed.
        CASN1Cursor cursor(parent);
        CASN1Element child = Sentinel();
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_FALSE(cursor.AtEnd());
            EXPECT_EQ(cursor.GetIndex(), i);
            ASSERT_TRUE(cursor.Next(child));
            EXPECT_TRUE(child == parent.GetChild(i));
        }
        EXPECT_TRUE(cursor.AtEnd());
        EXPECT_EQ(cursor.GetIndex(), count);
        const CASN1Element last = child;
        // At the end, Next returns false without writing to its output, and Skip fails as well.
        EXPECT_FALSE(cursor.Next(child));
        EXPECT_TRUE(child == last) << "unchanged at the end";
        EXPECT_FALSE(cursor.Skip());

        CASN1Cursor skipping(parent);
        uint32_t skipped = 0;
        while (skipping.Skip())
            ++skipped;
        EXPECT_EQ(skipped, count);
    }
    EXPECT_TRUE(CASN1Cursor().AtEnd());

    // The cursor keeps the content it walks: the parent may go.
    auto* parent = new CASN1Element(decoded);
    CASN1Cursor cursor(*parent);
    delete parent;
    CASN1Element child;
    ASSERT_TRUE(cursor.Skip());
    ASSERT_TRUE(cursor.Next(child));
    EXPECT_EQ(Encoded(child), Hex("30 80 05 00 00 00"));
}

// One header parse per child, however many there are; a walk by GetChild(i)
// would take n(n+1)/2.
TEST(Asn1Cursor, ParsesEachHeaderOnce)
{
    constexpr uint32_t n = 100000;
    // n NULL elements of 2 octets each: the tag in even positions, a zero length in odd ones.
    Bytes nulls(2 * n, 0x00);
    for (uint32_t k = 0; k < n; ++k)
        nulls[2 * k] = Asn1Tag::Null;
    const CASN1Element parent(Asn1Tag::Sequence, Buffer(nulls));
    ASSERT_EQ(parent.GetChildCount(), n);
    // The counter is read after GetChildCount, which parses headers too, so only the cursor's
    // parses are measured.
    const uint64_t before = Detail::GetHeaderParseCount();
    CASN1Cursor cursor(parent);
    CASN1Element child;
    uint32_t visited = 0;
    while (cursor.Next(child))
        ++visited;
    EXPECT_EQ(visited, n);
    EXPECT_EQ(Detail::GetHeaderParseCount() - before, n);
}

TEST(Asn1Cursor, ReadChildrenWantsTheExactCount)
{
    const CASN1Element pair = Element("30 06 02 01 05 04 01 61");
    CASN1Element two[2];
    // ReadChildren fills the array only when the child count equals its size exactly.
    ASSERT_TRUE(ReadChildren(pair, two));
    EXPECT_EQ(Encoded(two[0]), Hex("02 01 05"));
    EXPECT_EQ(Encoded(two[1]), Hex("04 01 61"));

    CASN1Element one[1] = {Sentinel()};
    CASN1Element three[3] = {Sentinel(), Sentinel(), Sentinel()};
    EXPECT_FALSE(ReadChildren(pair, one));
    EXPECT_FALSE(ReadChildren(pair, three));
    // A primitive has no children, so ReadChildren fails for it.
    EXPECT_FALSE(ReadChildren(CASN1Element(Asn1Tag::OctetString, Buffer(Hex("02 01 05"))), one))
        << "primitive";
    // A malformed second child ends the children after the first.
    EXPECT_TRUE(
        ReadChildren(CASN1Element(Asn1Tag::Sequence, Buffer(Hex("02 01 05 02 05 01"))), one));
    EXPECT_EQ(Encoded(one[0]), Hex("02 01 05"));
    for (const CASN1Element& untouched : three)
        EXPECT_TRUE(untouched == Sentinel());
}

TEST(Asn1Element, AppendBuildsASequence)
{
    const CASN1Element integer(Asn1Tag::Integer, "\x05", 1);
    const CASN1Element octets = WriteOctetString("ab", 2);
    const CASN1Element empty(Asn1Tag::Sequence);
    // The two-argument constructor appends to a copy of the first argument; the original is
    // unchanged.
    const CASN1Element one(empty, integer);
    const CASN1Element two(one, octets);
    EXPECT_EQ(Encoded(empty), Hex("30 00")) << "the parent is left alone";
    EXPECT_EQ(Encoded(one), Hex("30 03 02 01 05"));
    EXPECT_EQ(Encoded(two), Hex("30 07 02 01 05 04 02 61 62"));
    EXPECT_EQ(two.GetChildCount(), 2u);
    EXPECT_TRUE(two.GetChild(1) == octets);

    CASN1Element self = one;
    // Appending an element to itself appends its contents as they were before the call.
    self.Append(self);
    EXPECT_EQ(Encoded(self), Hex("30 08 02 01 05 30 03 02 01 05"));

    CASN1Element withIndefinite(Asn1Tag::Set);
    CASN1Element indefinite;
    ASSERT_TRUE(Decode(indefinite, Hex("30 80 05 00 00 00")));
    withIndefinite.Append(indefinite);
    // An appended indefinite child keeps its own indefinite encoding inside the definite parent.
    EXPECT_EQ(Encoded(withIndefinite), Hex("31 06 30 80 05 00 00 00"));
}

TEST(Asn1Element, EqualityComparesTagFlagAndContent)
{
    const CASN1Element base(Asn1Tag::Sequence, "\x05\x00", 2);
    CASN1Element otherFlag = base;
    otherFlag.indefinite = true;
    EXPECT_TRUE(base == CASN1Element(Asn1Tag::Sequence, "\x05\x00", 2));
    EXPECT_FALSE(base == CASN1Element(Asn1Tag::Set, "\x05\x00", 2));
    EXPECT_FALSE(base == otherFlag);
    EXPECT_FALSE(base == CASN1Element(Asn1Tag::Sequence, "\x05\x01", 2));
    EXPECT_FALSE(base == CASN1Element(Asn1Tag::Sequence));
    // A default element and a Null-tagged element with no content are equal.
    EXPECT_TRUE(CASN1Element() == CASN1Element(Asn1Tag::Null));
}

// Certificates, requests and keys written by the OpenSSL command line: each
// decodes, every constructed element is exactly the sum of its children, and
// the DER re-encodes byte for byte.
TEST(Asn1Element, RealEncodingsDecodeWalkAndReencode)
{
    // VELMORA_SOURCE_DIR must be defined by the build. Only files with the .der extension are
    // read.
    const std::filesystem::path corpus =
        std::filesystem::path(VELMORA_SOURCE_DIR) / "fuzz/corpus/asn1";
    int files = 0;
    int constructed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() != ".der")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const Bytes der = ReadBytes(entry.path());
        CASN1Element root;
        ASSERT_TRUE(Decode(root, der));
        EXPECT_EQ(Encoded(root), der);

        // Rebuild every constructed element from its children, level by level.
        std::vector<CASN1Element> pending = {root};
        while (!pending.empty()) {
            const CASN1Element element = pending.back();
            pending.pop_back();
            if (!element.IsConstructed())
                continue;
            ++constructed;
            CASN1Element rebuilt(element.tag);
            for (uint32_t i = 0; i < element.GetChildCount(); ++i) {
                rebuilt.Append(element.GetChild(i));
                pending.push_back(element.GetChild(i));
            }
            EXPECT_TRUE(rebuilt == element);
        }
    }
    // These floors catch a corpus directory that is empty or smaller than expected, which would
    // otherwise pass vacuously.
    EXPECT_GE(files, 3);
    EXPECT_GE(constructed, 40) << "a certificate and a request were walked";
}

TEST(Asn1Element, ReadBooleanAcceptsAnyNonZeroOctet)
{
    // DER wants FF for true; any non-zero octet is accepted on purpose.
    struct Case {
        const char* blob;
        bool ok;
        bool value;
    };
    const Case cases[] = {
        {"01 01 FF", true, true},   {"01 01 01", true, true},         {"01 01 80", true, true},
        {"01 01 00", true, false},  {"01 00", false, false},          {"01 02 00 00", false, false},
        {"02 01 01", false, false}, {"21 03 01 01 FF", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blob);
        CASN1Element element;
        ASSERT_TRUE(Decode(element, Hex(c.blob)));
        // Both starting values are tried, so a failed read that wrote false, or wrote true, would
        // be caught.
        for (bool before : {false, true}) {
            bool out = before;
            EXPECT_EQ(ReadBoolean(element, out), c.ok);
            EXPECT_EQ(out, c.ok ? c.value : before);
        }
    }
}

TEST(Asn1Element, OctetStrings)
{
    CASN1Element element;
    ASSERT_TRUE(Decode(element, Hex("04 03 61 62 63")));
    CBuffer out("sentinel", 8);
    ASSERT_TRUE(ReadOctetString(element, out));
    EXPECT_EQ(Of(out), Hex("61 62 63"));
    ASSERT_TRUE(Decode(element, Hex("04 00")));
    ASSERT_TRUE(ReadOctetString(element, out));
    EXPECT_EQ(out.GetLength(), 0u);

    // The whole identifier is compared: the constructed form is rejected.
    for (const char* blob : {"24 80 04 01 61 00 00", "24 03 04 01 61", "03 01 00"}) {
        SCOPED_TRACE(blob);
        ASSERT_TRUE(Decode(element, Hex(blob)));
        CBuffer kept("sentinel", 8);
        EXPECT_FALSE(ReadOctetString(element, kept));
        EXPECT_EQ(Of(kept), Of(CBuffer("sentinel", 8)));
    }

    EXPECT_EQ(Encoded(WriteOctetString("\x01\x02", 2)), Hex("04 02 01 02"));
    EXPECT_EQ(Encoded(WriteOctetString(nullptr, 0)), Hex("04 00"));
    const CBuffer shared("xyz", 3);
    // WriteOctetString from a CBuffer shares its data instead of copying it.
    EXPECT_EQ(WriteOctetString(shared).content.GetData(), shared.GetData());
}

TEST(Asn1Element, BitStrings)
{
    struct Case {
        const char* blob;
        bool ok;
        const char* bytes;
        uint32_t unusedBits;
    };
    // The first content octet is the unused-bit count. It must be 0 to 7, and it must be 0 when no
    // data octets follow.
    const Case cases[] = {
        {"03 01 00", true, "", 0},
        {"03 02 07 80", true, "80", 7},
        {"03 03 00 AB CD", true, "AB CD", 0},
        {"03 02 03 FF", true, "FF", 3}, // unused bits need not be zero
        {"03 01 03", false, "", 0},
        {"03 00", false, "", 0},
        {"03 02 08 00", false, "", 0},
        {"03 02 FF 00", false, "", 0},
        {"23 03 03 01 00", false, "", 0},
        {"04 02 00 AB", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blob);
        CASN1Element element;
        ASSERT_TRUE(Decode(element, Hex(c.blob)));
        CBitString bits;
        bits.bytes = CBuffer("keep", 4);
        bits.unusedBits = 5;
        ASSERT_EQ(bits.Read(element), c.ok);
        if (c.ok) {
            EXPECT_EQ(Of(bits.bytes), Hex(c.bytes));
            EXPECT_EQ(bits.unusedBits, c.unusedBits);
            // Writing back reproduces the input exactly, including unused bits that are not zero.
            EXPECT_EQ(Encoded(bits.Write()), Hex(c.blob)) << "writes back the same";
        } else {
            EXPECT_EQ(Of(bits.bytes), Of(CBuffer("keep", 4)));
            EXPECT_EQ(bits.unusedBits, 5u);
        }
    }
    // A default CBitString writes empty data with a zero unused-bit count.
    EXPECT_EQ(Encoded(CBitString().Write()), Hex("03 01 00"));
}
