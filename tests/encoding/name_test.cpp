#include "quillet/quillet.h"

#include "support/asn1_test_support.h"

#include <gtest/gtest.h>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Element;
using VelmoraTest::ValueText;

TEST(Name, ReadsAndWalksAName)
{
    const CASN1Element name = Element(
        "30 39"
        " 31 0B 30 09 06 03 55 04 06 13 02 58 58"
        " 31 1A 30 09 06 03 55 04 03 13 02 54 65 30 0D 06 03 55 04 05 13 06 31 32 33 34 35 36"
        " 31 0E 30 0C 06 03 55 04 0A 0C 05 4F 72 67 C3 A9");
    CASN1Element target;
    ASSERT_TRUE(ReadName(target, name));
    EXPECT_TRUE(target == name);
    ASSERT_EQ(target.GetChildCount(), 3u);

    const CASN1Element rdn1 = GetRDN(target, 1);
    EXPECT_EQ(rdn1.tag, Asn1Tag::Set);
    ASSERT_EQ(rdn1.GetChildCount(), 2u);
    const CAttributeTypeAndValue cn = GetAttribute(rdn1, 0);
    EXPECT_TRUE(cn.present);
    EXPECT_TRUE(cn.type.EqualsString(Oid::CommonName));
    EXPECT_EQ(ValueText(cn.value), "Te");
    const CAttributeTypeAndValue serial = GetAttribute(rdn1, 1);
    EXPECT_TRUE(serial.present);
    EXPECT_TRUE(serial.type.EqualsString(Oid::SerialNumber));
    EXPECT_EQ(ValueText(serial.value), "123456");

    const CAttributeTypeAndValue org = GetAttribute(GetRDN(target, 2), 0);
    EXPECT_TRUE(org.type.EqualsString(Oid::OrganizationName));
    EXPECT_EQ(ValueText(org.value), "Org\xC3\xA9");

    // Out of range: an empty SET, and an attribute record that is not present.
    EXPECT_TRUE(GetRDN(target, 3) == CASN1Element(Asn1Tag::Set));
    const CAttributeTypeAndValue missing = GetAttribute(rdn1, 2);
    EXPECT_FALSE(missing.present);
    EXPECT_EQ(missing.type.GetLength(), 0u);
}

TEST(Name, AcceptsEmptyNamesAndSetsAndAnyValueType)
{
    const char* accepted[] = {
        "30 00", "30 02 31 00",
        "30 0B 31 09 30 07 06 03 55 04 03 05 00", // the value is not inspected
    };
    for (const char* hex : accepted) {
        CASN1Element target;
        EXPECT_TRUE(ReadName(target, Element(hex))) << hex;
        EXPECT_TRUE(target == Element(hex));
    }
}

TEST(Name, RejectsMalformedNamesLeavingTargetUnchanged)
{
    const char* rejected[] = {
        "31 00",                                                    // not a SEQUENCE
        "30 02 30 00",                                              // RDN not a SET
        "30 0F 31 0D 30 0B 06 03 55 04 03 13 02 54 65 05 00",       // three members
        "30 09 31 07 30 05 06 03 55 04 03",                         // one member
        "30 0D 31 0B 30 09 04 03 55 04 03 13 02 54 65",             // type not an OID
        "30 0D 31 0B 31 09 06 03 55 04 03 13 02 54 65",             // attribute not a SEQUENCE
        "30 11 31 00 31 0D 30 0B 06 03 55 04 03 13 02 54 65 05 00", // second RDN bad
    };
    for (const char* hex : rejected) {
        CASN1Element target(Asn1Tag::Boolean);
        EXPECT_FALSE(ReadName(target, Element(hex))) << hex;
        EXPECT_EQ(target.tag, Asn1Tag::Boolean);
        EXPECT_EQ(target.content.GetLength(), 0u);
    }
}

TEST(Name, GetRdnAndGetAttributeGiveEmptyRecordsForInvalidMembers)
{
    // Not validated by ReadName: the second RDN is a SEQUENCE, the third
    // holds an attribute whose type is not an OBJECT IDENTIFIER.
    const CASN1Element name =
        Element("30 18 31 0B 30 09 06 03 55 04 03 13 02 54 65 30 00 31 07 30 05 04 01 00 05 00");
    EXPECT_EQ(GetRDN(name, 0).GetChildCount(), 1u);
    EXPECT_TRUE(GetRDN(name, 1) == CASN1Element(Asn1Tag::Set));
    EXPECT_TRUE(GetRDN(name, 2) == CASN1Element(Asn1Tag::Set));
    const CASN1Element badRdn = name.GetChild(2);
    EXPECT_FALSE(GetAttribute(badRdn, 0).present);
}

// The member readers a walk over a Name uses: what GetRDN and GetAttribute
// give, and the target left alone for an invalid member.
TEST(Name, ReadRdnAndReadAttributeLeaveTheTargetAloneOnFailure)
{
    const CASN1Element name =
        Element("30 18 31 0B 30 09 06 03 55 04 03 13 02 54 65 30 00 31 07 30 05 04 01 00 05 00");
    const CASN1Element sentinel(Asn1Tag::Boolean, "\x01", 1);
    CASN1Cursor rdns(name);
    CASN1Element member;
    for (uint32_t i = 0; rdns.Next(member); ++i) {
        CASN1Element rdn = sentinel;
        const bool valid = ReadRDN(rdn, member);
        EXPECT_EQ(valid, i == 0) << i;
        EXPECT_TRUE(rdn == (valid ? member : sentinel)) << i;
        EXPECT_TRUE((valid ? rdn : CASN1Element(Asn1Tag::Set)) == GetRDN(name, i)) << i;
    }

    CAttributeTypeAndValue attribute;
    attribute.type.AssignString("kept");
    EXPECT_FALSE(ReadAttribute(attribute, name.GetChild(2).GetChild(0)));
    EXPECT_FALSE(attribute.present);
    EXPECT_TRUE(attribute.type.EqualsString("kept"));
    ASSERT_TRUE(ReadAttribute(attribute, name.GetChild(0).GetChild(0)));
    EXPECT_TRUE(attribute.present);
    EXPECT_TRUE(attribute.type.EqualsString(Oid::CommonName));
    EXPECT_EQ(ValueText(attribute.value), "Te");
}
