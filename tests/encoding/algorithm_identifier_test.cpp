/*
 * Tests CAlgorithmIdentifier's reading, equality and DER writing against fixed hex encodings. The
 * anonymous Read helper parses the hex through the support Element and expects success. The tests
 * then check the valid, hasParameters, algorithm and parameters fields. They also check that
 * rejected shapes leave the object as it was, that equality holds in both directions, and that
 * Write reproduces the input bytes.
 */
#include "quillet/quillet.h"

#include "support/asn1_test_support.h"

#include <gtest/gtest.h>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Element;
using VelmoraTest::Encoded;
using VelmoraTest::Hex;

namespace {

// sha1WithRSAEncryption with and without NULL parameters.
const char* const kSha1Null = "30 0D 06 09 2A 86 48 86 F7 0D 01 01 05 05 00";
const char* const kSha1 = "30 0B 06 09 2A 86 48 86 F7 0D 01 01 05";

// A failed read is reported as a nonfatal expectation carrying the hex text, and the object is
// still returned, so the calling test keeps running.
CAlgorithmIdentifier Read(const char* hex)
{
    CAlgorithmIdentifier id;
    EXPECT_TRUE(id.Read(Element(hex))) << hex;
    return id;
}

} // namespace

TEST(AlgorithmIdentifier, ReadsOneOrTwoMembers)
{
    const CAlgorithmIdentifier withNull = Read(kSha1Null);
    EXPECT_TRUE(withNull.valid);
    EXPECT_TRUE(withNull.hasParameters);
    EXPECT_TRUE(withNull.algorithm.EqualsString(Oid::Sha1WithRsaEncryption));
    // The NULL parameters compare equal to a default CASN1Element, which has the Null tag and
    // empty content.
    EXPECT_TRUE(withNull.parameters == CASN1Element());

    // Reading into an object that already has parameters shows that Read clears hasParameters
    // instead of keeping the earlier value.
    CAlgorithmIdentifier id = withNull;
    ASSERT_TRUE(id.Read(Element(kSha1)));
    EXPECT_TRUE(id.valid);
    EXPECT_FALSE(id.hasParameters);

    // Any second member becomes the parameters.
    const CAlgorithmIdentifier seq = Read("30 0D 06 09 2A 86 48 86 F7 0D 01 01 0A 30 00");
    EXPECT_TRUE(seq.hasParameters);
    EXPECT_EQ(seq.parameters.tag, Asn1Tag::Sequence);
}

TEST(AlgorithmIdentifier, RejectsOtherShapesLeavingObjectUnchanged)
{
    const char* rejected[] = {
        "30 00",                                              // no member
        "30 0F 06 09 2A 86 48 86 F7 0D 01 01 05 05 00 05 00", // three members
        "30 04 05 00 05 00",                                  // first not an OID
        "31 0D 06 09 2A 86 48 86 F7 0D 01 01 05 05 00",       // a SET
        "06 09 2A 86 48 86 F7 0D 01 01 05",                   // a bare OID
    };
    for (const char* hex : rejected) {
        // Each attempt starts from a valid object with parameters, so an unchanged object can be
        // told apart from a reset one.
        CAlgorithmIdentifier id = Read(kSha1Null);
        const CAlgorithmIdentifier before = id;
        EXPECT_FALSE(id.Read(Element(hex))) << hex;
        EXPECT_TRUE(id == before);
        EXPECT_TRUE(id.hasParameters);
    }
    CAlgorithmIdentifier fresh;
    EXPECT_FALSE(fresh.Read(Element("30 00")));
    EXPECT_FALSE(fresh.valid);
}

TEST(AlgorithmIdentifier, EqualityRule)
{
    const CAlgorithmIdentifier invalid;
    const struct {
        CAlgorithmIdentifier a;
        CAlgorithmIdentifier b;
        bool equal;
    } cases[] = {
        {Read(kSha1Null), Read(kSha1Null), true},
        {Read(kSha1), Read(kSha1), true},
        {Read(kSha1Null), Read(kSha1), false}, // NULL and absent differ
        {Read(kSha1Null), Read("30 0D 06 09 2A 86 48 86 F7 0D 01 01 04 05 00"), false},
        {Read(kSha1Null), Read("30 0F 06 09 2A 86 48 86 F7 0D 01 01 05 04 02 00 00"), false},
        {Read(kSha1Null), invalid, false},
        {invalid, CAlgorithmIdentifier(), true},
    };
    for (const auto& c : cases) {
        // Both operand orders are checked, so the equality must be symmetric for every case.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    // Two invalid identifiers are equal whatever else they hold.
    CAlgorithmIdentifier odd;
    odd.algorithm.AssignString("1.2.3");
    EXPECT_TRUE(odd == invalid);
}

TEST(AlgorithmIdentifier, WritesDer)
{
    EXPECT_EQ(Encoded(Read(kSha1Null).Write()), Hex(kSha1Null));
    EXPECT_EQ(Encoded(Read(kSha1).Write()), Hex(kSha1));
    CAlgorithmIdentifier built;
    // With hasParameters set and parameters left at its default Null element, Write emits the NULL
    // after the OID.
    built.valid = true;
    built.algorithm.AssignString(Oid::Md5);
    built.hasParameters = true;
    EXPECT_EQ(Encoded(built.Write()), Hex("30 0C 06 08 2A 86 48 86 F7 0D 02 05 05 00"));
}
