/*
 * Tests reading the certificate policies extension. ReadCertificatePolicies checks an extension's
 * presence, identifier and DER value, and hands back the policy list as one ASN.1 element.
 * GetPolicy and GetQualifier take single members from that list, and ReadPolicy and ReadQualifier
 * parse one member each. Inputs are built in memory with Seq and Build and turned into bytes by
 * Der. Each refusal must leave the target untouched, which the tests check by starting from a
 * BOOLEAN element or a field set to "kept".
 */
#include "quillet/quillet.h"

#include "support/asn1_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Build;
using VelmoraTest::Seq;

namespace {

// Builds the OBJECT IDENTIFIER element for dotted text.
CASN1Element Id(const char* text) { return WriteObjectIdentifier(text); }

CASN1Element Ia5(const char* text)
{
    // The length comes from strlen, so no terminator enters the string value.
    return CASN1Element(Asn1Tag::Ia5String, text, static_cast<uint32_t>(std::strlen(text)));
}

// Encodes the element to DER bytes, the form that extnValue holds.
CBuffer Der(const CASN1Element& element)
{
    CBuffer out;
    element.Encode(out);
    return out;
}

// Returns a present extension with the policies identifier and the given value. The rejecting
// cases then change one field of it.
CExtension PoliciesExtension(const CBuffer& value)
{
    CExtension extension;
    extension.present = true;
    extension.extnID.AssignString(Oid::CertificatePolicies);
    extension.extnValue = value;
    return extension;
}

CExtension PoliciesExtension(const CASN1Element& value) { return PoliciesExtension(Der(value)); }

// A CPS qualifier: an identifier followed by an IA5 string.
const CASN1Element kCps = Seq({Id(Oid::IdQtCps), Ia5("http://x.test/cps")});
// A user-notice qualifier whose value is a SEQUENCE holding one string element, built from a raw
// tag.
const CASN1Element kNotice = Seq({Id(Oid::IdQtUnotice), Seq({CASN1Element(0x0C, "hi", 2)})});

} // namespace

TEST(CertificatePolicies, ReadsPoliciesAndQualifiers)
{
    const CASN1Element policies = Seq({
        Seq({Id("1.2.3.4"), Seq({kCps, kNotice})}),
        Seq({Id(Oid::IdPe), Seq({})}), // an empty list of qualifiers
    });
    CASN1Element target;
    ASSERT_TRUE(ReadCertificatePolicies(target, PoliciesExtension(policies)));
    // On success, target is the whole list, equal to what was encoded.
    EXPECT_TRUE(target == policies);
    ASSERT_EQ(target.GetChildCount(), 2u);

    const CPolicyInformation first = GetPolicy(target, 0);
    EXPECT_TRUE(first.policyIdentifier.EqualsString("1.2.3.4"));
    ASSERT_EQ(first.policyQualifiers.GetChildCount(), 2u);
    const CPolicyQualifierInfo cps = GetQualifier(first, 0);
    EXPECT_TRUE(cps.policyQualifierId.EqualsString(Oid::IdQtCps));
    EXPECT_TRUE(cps.qualifier == Ia5("http://x.test/cps"));
    const CPolicyQualifierInfo notice = GetQualifier(first, 1);
    EXPECT_TRUE(notice.policyQualifierId.EqualsString(Oid::IdQtUnotice));
    EXPECT_EQ(notice.qualifier.tag, Asn1Tag::Sequence);

    const CPolicyInformation second = GetPolicy(target, 1);
    EXPECT_TRUE(second.policyIdentifier.EqualsString(Oid::IdPe));
    EXPECT_EQ(second.policyQualifiers.GetChildCount(), 0u);

    // Beyond the end: fresh records.
    const CPolicyInformation none = GetPolicy(target, 2);
    EXPECT_EQ(none.policyIdentifier.GetLength(), 0u);
    EXPECT_TRUE(none.policyQualifiers == CASN1Element(Asn1Tag::Sequence));
    const CPolicyQualifierInfo noQualifier = GetQualifier(first, 2);
    EXPECT_EQ(noQualifier.policyQualifierId.GetLength(), 0u);
    // A missing qualifier also comes back with an empty identifier and a default element.
    EXPECT_TRUE(noQualifier.qualifier == CASN1Element());
}

TEST(CertificatePolicies, AcceptsAnEmptyPolicyList)
{
    CASN1Element target;
    // An empty SEQUENCE of policies is valid and yields zero children.
    ASSERT_TRUE(ReadCertificatePolicies(target, PoliciesExtension(Seq({}))));
    EXPECT_EQ(target.GetChildCount(), 0u);
}

TEST(CertificatePolicies, RejectsLeavingTargetUnchanged)
{
    const CBuffer good = Der(Seq({Seq({Id("1.2.3"), Seq({kCps})})}));
    // One byte longer than the encoding, with that byte set to zero, so the value has data after a
    // complete SEQUENCE.
    CBuffer trailing(good.GetLength() + 1);
    std::memcpy(trailing.GetMutableData(), good.GetData(), good.GetLength());
    trailing.GetMutableData()[good.GetLength()] = 0;

    CExtension notPresent = PoliciesExtension(good);
    notPresent.present = false;
    CExtension otherId = PoliciesExtension(good);
    otherId.extnID.AssignString(Oid::KeyUsage);
    CExtension prefixId = PoliciesExtension(good);
    // Identifiers are compared whole, so a shorter string that starts the policies identifier is
    // refused.
    prefixId.extnID.AssignString("2.5.29.3");

    // Each case breaks one rule. Rules on the extension: it must be present, carry the right
    // identifier, and hold exact DER with no trailing byte. Rules on a policy: a SEQUENCE of
    // exactly an OID and a SEQUENCE of qualifiers. Rules on a qualifier: exactly an OID and a
    // value. A single bad later policy fails the whole list.
    const struct {
        const char* what;
        CExtension extension;
    } cases[] = {
        {"not present", notPresent},
        {"another extension", otherId},
        {"a prefix of the identifier", prefixId},
        {"empty value", PoliciesExtension(CBuffer())},
        {"trailing byte", PoliciesExtension(trailing)},
        {"not a SEQUENCE", PoliciesExtension(Build(Asn1Tag::Set, {}))},
        {"policy without qualifiers", PoliciesExtension(Seq({Seq({Id("1.2.3")})}))},
        {"policy with three members",
         PoliciesExtension(Seq({Seq({Id("1.2.3"), Seq({kCps}), Seq({})})}))},
        {"policy not a SEQUENCE", PoliciesExtension(Seq({Id("1.2.3")}))},
        {"policy identifier not an OID",
         PoliciesExtension(Seq({Seq({CASN1Element(Asn1Tag::OctetString, "x", 1), Seq({kCps})})}))},
        {"qualifiers a SET",
         PoliciesExtension(Seq({Seq({Id("1.2.3"), Build(Asn1Tag::Set, {kCps})})}))},
        {"qualifier with one member",
         PoliciesExtension(Seq({Seq({Id("1.2.3"), Seq({Seq({Id(Oid::IdQtCps)})})})}))},
        {"qualifier with three members",
         PoliciesExtension(
             Seq({Seq({Id("1.2.3"), Seq({Seq({Id(Oid::IdQtCps), Ia5("a"), Ia5("b")})})})}))},
        {"qualifier id not an OID",
         PoliciesExtension(Seq({Seq({Id("1.2.3"), Seq({Seq({Ia5("a"), Ia5("b")})})})}))},
        {"second policy bad",
         PoliciesExtension(Seq({Seq({Id("1.2.3"), Seq({kCps})}), Seq({Id("1.2.4")})}))},
    };
    for (const auto& c : cases) {
        // Starting from a BOOLEAN tag makes any write to the target visible.
        CASN1Element target(Asn1Tag::Boolean);
        EXPECT_FALSE(ReadCertificatePolicies(target, c.extension)) << c.what;
        EXPECT_EQ(target.tag, Asn1Tag::Boolean) << c.what;
    }
}

TEST(CertificatePolicies, GetPolicyAndGetQualifierOfInvalidMembersGiveFreshRecords)
{
    // Not validated: the first policy lacks its qualifiers, the second has a
    // qualifier whose identifier is not an OID.
    const CASN1Element policies = Seq({
        Seq({Id("1.2.3")}),
        Seq({Id("1.2.4"), Seq({Seq({Ia5("a"), Ia5("b")}), kCps})}),
    });
    // GetPolicy validates the member at that index and returns a fresh record instead of a partial
    // one when the check fails.
    const CPolicyInformation first = GetPolicy(policies, 0);
    EXPECT_EQ(first.policyIdentifier.GetLength(), 0u);
    EXPECT_TRUE(first.policyQualifiers == CASN1Element(Asn1Tag::Sequence));
    // The second policy is invalid as a whole (its qualifiers do not all
    // validate), so it is not returned either.
    EXPECT_EQ(GetPolicy(policies, 1).policyIdentifier.GetLength(), 0u);

    CPolicyInformation handMade;
    handMade.policyQualifiers = Seq({Seq({Ia5("a"), Ia5("b")}), kCps});
    // GetQualifier checks each qualifier on its own. Index 0 fails and comes back empty, while
    // index 1, a valid CPS qualifier, is read even though its sibling is bad.
    EXPECT_EQ(GetQualifier(handMade, 0).policyQualifierId.GetLength(), 0u);
    EXPECT_TRUE(GetQualifier(handMade, 1).policyQualifierId.EqualsString(Oid::IdQtCps));
}

TEST(CertificatePolicies, ReadPolicyAndReadQualifierLeaveTheTargetAloneOnFailure)
{
    CPolicyInformation policy;
    policy.policyIdentifier.AssignString("kept");
    // A policy without qualifiers, and one with a bad qualifier, both fail and leave the record as
    // it was.
    EXPECT_FALSE(ReadPolicy(policy, Seq({Id("1.2.3")})));
    EXPECT_FALSE(ReadPolicy(policy, Seq({Id("1.2.4"), Seq({Seq({Ia5("a"), Ia5("b")}), kCps})})));
    EXPECT_TRUE(policy.policyIdentifier.EqualsString("kept"));
    // On success both fields are replaced.
    ASSERT_TRUE(ReadPolicy(policy, Seq({Id(Oid::IdPe), Seq({kCps})})));
    EXPECT_TRUE(policy.policyIdentifier.EqualsString(Oid::IdPe));
    EXPECT_TRUE(policy.policyQualifiers == Seq({kCps}));

    CPolicyQualifierInfo qualifier;
    qualifier.policyQualifierId.AssignString("kept");
    EXPECT_FALSE(ReadQualifier(qualifier, Seq({Ia5("a"), Ia5("b")})));
    // A qualifier needs exactly an OID and a value, so a lone identifier is refused.
    EXPECT_FALSE(ReadQualifier(qualifier, Seq({Id(Oid::IdQtCps)})));
    EXPECT_TRUE(qualifier.policyQualifierId.EqualsString("kept"));
    ASSERT_TRUE(ReadQualifier(qualifier, kCps));
    EXPECT_TRUE(qualifier.policyQualifierId.EqualsString(Oid::IdQtCps));
    EXPECT_TRUE(qualifier.qualifier == Ia5("http://x.test/cps"));
}
