/*
 * Tests ReadExtensions, GetExtension and ReadExtension on DER Extension members made of an OID, an
 * optional BOOLEAN critical flag and an OCTET STRING value. ReadExtensions checks every member of
 * the SEQUENCE and copies it into the target only when all are valid. GetExtension decodes the
 * i-th member into a CExtension whose present flag is false when the index is past the end or the
 * member is invalid. ReadExtension decodes a single member and leaves its target alone on failure.
 */
#include "quillet/quillet.h"

#include "support/asn1_test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Element;

namespace {

// Copies by explicit length so values holding zero bytes, such as the basicConstraints value,
// compare exactly.
std::string Bytes(const CBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength());
}

} // namespace

TEST(Extension, ReadsAndGetsExtensions)
{
    // keyUsage critical (01 01 01), subjectKeyIdentifier without the
    // critical field, basicConstraints with an explicit FALSE, and an
    // extension with an empty value.
    const CASN1Element extensions = Element("30 2E"
                                            " 30 0B 06 03 55 1D 0F 01 01 01 04 01 AA"
                                            " 30 08 06 03 55 1D 0E 04 01 BB"
                                            " 30 0D 06 03 55 1D 13 01 01 00 04 03 30 01 FF"
                                            " 30 06 06 02 2A 03 04 00");
    CASN1Element target;
    ASSERT_TRUE(ReadExtensions(target, extensions));
    // On success the target holds the whole input sequence unchanged.
    EXPECT_TRUE(target == extensions);
    ASSERT_EQ(target.GetChildCount(), 4u);

    // Critical is false both when the field is absent and when it is an explicit 01 01 00.
    const struct {
        const char* id;
        bool critical;
        std::string value;
    } expected[] = {
        {Oid::KeyUsage, true, "\xAA"},
        {Oid::SubjectKeyIdentifier, false, "\xBB"},
        {Oid::BasicConstraints, false, std::string("\x30\x01\xFF", 3)},
        {"1.2.3", false, ""},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        const CExtension e = GetExtension(target, i);
        EXPECT_TRUE(e.present);
        EXPECT_TRUE(e.extnID.EqualsString(expected[i].id)) << i;
        EXPECT_EQ(e.critical, expected[i].critical) << i;
        EXPECT_EQ(Bytes(e.extnValue), expected[i].value) << i;
    }
    // Index 4 is one past the last member, so the record is not present and its fields keep their
    // defaults.
    const CExtension beyond = GetExtension(target, 4);
    EXPECT_FALSE(beyond.present);
    EXPECT_FALSE(beyond.critical);
    EXPECT_EQ(beyond.extnID.GetLength(), 0u);
}

TEST(Extension, AcceptsEmptySequenceAndAnyNonZeroCriticalByte)
{
    CASN1Element target;
    // An empty SEQUENCE is valid; it has no members, so index 0 is already out of range.
    EXPECT_TRUE(ReadExtensions(target, Element("30 00")));
    EXPECT_EQ(target.GetChildCount(), 0u);
    EXPECT_FALSE(GetExtension(target, 0).present);

    // The critical content byte is 03 rather than FF and still reads as true, because any non-zero
    // byte counts.
    ASSERT_TRUE(ReadExtensions(target, Element("30 0D 30 0B 06 03 55 1D 0F 01 01 03 04 01 AA")));
    EXPECT_TRUE(GetExtension(target, 0).critical);
}

TEST(Extension, RejectsMalformedExtensionsLeavingTargetUnchanged)
{
    // Each input breaks one rule: the outer tag, the member tag, a member count of one or four,
    // field tags or order, a BOOLEAN of other than one byte, or a constructed OCTET STRING. The
    // last input has a valid first member, which shows that later members are checked too.
    const char* rejected[] = {
        "31 00",                                              // a SET
        "30 02 05 00",                                        // member not a SEQUENCE
        "30 07 30 05 06 03 55 1D 0F",                         // one member
        "30 0F 30 0D 06 03 55 1D 0F 01 01 FF 04 01 AA 05 00", // four members
        "30 0A 30 08 04 03 55 1D 0F 04 01 AA",                // extnID not an OID
        "30 0A 30 08 06 03 55 1D 0F 03 01 00",                // value not an OCTET STRING
        "30 0D 30 0B 06 03 55 1D 0F 02 01 01 04 01 AA",       // middle not a BOOLEAN
        "30 0C 30 0A 06 03 55 1D 0F 01 00 04 01 AA",          // BOOLEAN without content
        "30 0E 30 0C 06 03 55 1D 0F 01 02 00 FF 04 01 AA",    // BOOLEAN of two bytes
        "30 0D 30 0B 06 03 55 1D 0F 04 01 AA 01 01 FF",       // fields swapped
        "30 0C 30 0A 06 03 55 1D 0F 24 03 04 01 AA",          // constructed OCTET STRING
        "30 0C 30 08 06 03 55 1D 0F 04 01 AA 30 00",          // second member bad
    };
    for (const char* hex : rejected) {
        // The target starts as a BOOLEAN, so any write on failure would show as a changed tag.
        CASN1Element target(Asn1Tag::Boolean);
        EXPECT_FALSE(ReadExtensions(target, Element(hex))) << hex;
        EXPECT_EQ(target.tag, Asn1Tag::Boolean);
    }
}

TEST(Extension, GetExtensionOfAnInvalidMemberIsNotPresent)
{
    // Not validated: the member's middle field is an INTEGER.
    const CASN1Element raw = Element("30 0D 30 0B 06 03 55 1D 0F 02 01 01 04 01 AA");
    // GetExtension checks the member itself, because this raw sequence never went through
    // ReadExtensions.
    EXPECT_FALSE(GetExtension(raw, 0).present);
}

TEST(Extension, ReadExtensionLeavesTheTargetAloneOnFailure)
{
    CExtension extension;
    // A marker in extnID exposes any partial write by the failing read.
    extension.extnID.AssignString("kept");
    EXPECT_FALSE(ReadExtension(extension, Element("30 0B 06 03 55 1D 0F 02 01 01 04 01 AA")));
    EXPECT_FALSE(extension.present);
    EXPECT_TRUE(extension.extnID.EqualsString("kept"));
    // The same record can then be filled by a valid member, which sets present and overwrites the
    // marker.
    ASSERT_TRUE(ReadExtension(extension, Element("30 0B 06 03 55 1D 0F 01 01 01 04 01 AA")));
    EXPECT_TRUE(extension.present);
    EXPECT_TRUE(extension.critical);
    EXPECT_TRUE(extension.extnID.EqualsString(Oid::KeyUsage));
    EXPECT_EQ(Bytes(extension.extnValue), "\xAA");
}
