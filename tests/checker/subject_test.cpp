// Subject and custom-attribute rules and the comparison order of the
// enrolment check, on OpenSSL-made requests.
#include "checker/custom_attributes.h"
#include "checker/enroll.h"
#include "checker/subject_checks.h"
#include "checker_fixtures.h"

#include "quillet/object_identifier.h"
#include "quillet/oids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

using namespace CheckerTest;
using namespace Kestrav::Platform::Security::Crypto::Velmora;
using Q::CASN1Element;
using Q::CBuffer;

TEST(CheckEnroll, EachDifferingValueGivesItsCode)
{
    const std::string full = ReadFixture("full-sha1-1024.pem");
    ASSERT_EQ(CheckEnrollRequest(full, FullValues().Values(), true), chkOK);

    // One value changed at a time, by slot.
    const EPkcs10CheckResult codes[kSubjectSlotCount] = {
        chkInvalidCN,         chkInvalidOU,
        chkInvalidO,          chkInvalidL,
        chkInvalidE,          chkInvalidC,
        chkInvalidUserID,     chkInvalidLegalSubjectID,
        chkInvalidPersonalID, chkInvalidTransactionLimit,
    };
    // Each slot is tested twice against the same valid request: once with a suffix added, once
    // with an empty expected value.
    for (uint32_t slot = 0; slot < kSubjectSlotCount; ++slot) {
        SubjectValues expected = FullValues().Values();
        // Appending "x" makes only this slot differ; for the common name, "Ann Example" becomes
        // "Ann Examplex".
        expected.Set(slot, (std::string(expected.Get(slot)) + "x").c_str());
        EXPECT_EQ(CheckEnrollRequest(full, expected, true), codes[slot]) << "slot " << slot;
        // Empty never matches a value that is there: no wildcard.
        expected.Set(slot, "");
        // This call skips signature verification; the request is validly signed, so the code comes
        // from the comparison alone.
        EXPECT_EQ(CheckEnrollRequest(full, expected, false), codes[slot]) << "slot " << slot;
    }
}

TEST(CheckEnroll, ComparisonOrderAndExactness)
{
    const std::string cnOnly = ReadFixture("cn-only.pem");
    Expected e = CnOnly();
    EXPECT_EQ(CheckEnrollRequest(cnOnly, e.Values(), true), chkOK);
    // The request has no organisation, so an expected "Org" differs and gives chkInvalidO.
    e.organization = "Org";
    EXPECT_EQ(CheckEnrollRequest(cnOnly, e.Values(), true), chkInvalidO);
    // Organisational unit is compared before organisation.
    e.orgUnit = "Unit";
    // With organisational unit and organisation both differing, only the unit's code is returned.
    EXPECT_EQ(CheckEnrollRequest(cnOnly, e.Values(), true), chkInvalidOU);
    // Common name first of all, case-sensitively.
    e.commonName = "ann example";
    EXPECT_EQ(CheckEnrollRequest(cnOnly, e.Values(), true), chkInvalidCN);
    // Mandatory values can never be matched by an empty argument.
    e = CnOnly();
    e.commonName = "";
    EXPECT_EQ(CheckEnrollRequest(cnOnly, e.Values(), true), chkInvalidCN);
    // A user ID of "" gives chkInvalidUserID, so the request's user ID is not empty and an empty
    // expected value does not act as a wildcard.
    e = CnOnly("");
    EXPECT_EQ(CheckEnrollRequest(cnOnly, e.Values(), true), chkInvalidUserID);
    // No trimming or numeric reading.
    e = CnOnly(" 42");
    // " 42" is compared as text, so a leading space is enough to give chkInvalidUserID.
    EXPECT_EQ(CheckEnrollRequest(cnOnly, e.Values(), true), chkInvalidUserID);
}

TEST(CheckEnroll, SubjectAndPolicyTextRules)
{
    struct Row {
        const char* fixture;
        Expected expected;
        EPkcs10CheckResult code;
    };
    Expected limit = CnOnly();
    limit.transactionLimit = "1000";
    Expected decimalLimit = limit;
    // Limits are compared as text: "1000.00" matches the decimal-limit fixture, and "1000" gives
    // chkInvalidTransactionLimit there.
    decimalLimit.transactionLimit = "1000.00";
    // Values read from the CRLF fixture keep their trailing "\r", so crlfPlain, which drops it,
    // fails on the user ID.
    Expected crlf = CnOnly("42\r");
    crlf.personalId = "99\r";
    crlf.transactionLimit = "1000";
    Expected crlfPlain = crlf;
    crlfPlain.userId = "42";
    Expected emptyLine = CnOnly();
    emptyLine.personalId = "99";
    Expected colon = CnOnly();
    // Only the first ": " separates key from value, so later colons stay in the value.
    colon.legalSubjectId = "a: b";

    const Row rows[] = {
        {"with-state.pem", FullValues(), chkInvalidSubject},
        {"two-cn-rdns.pem", FullValues(), chkInvalidSubject},
        {"two-cn-one-rdn.pem", FullValues(), chkInvalidSubject},
        {"no-cn.pem", FullValues(), chkInvalidSubject},
        {"policy-unknown-key.pem", CnOnly(), chkInvalidSubject},
        {"policy-equals-sign.pem", CnOnly(), chkInvalidSubject},
        {"policy-duplicate-key.pem", CnOnly(), chkInvalidSubject},
        {"policy-no-user-id.pem", CnOnly(), chkInvalidSubject},
        {"policy-bare-entry.pem", CnOnly(), chkInvalidSubject},
        {"policy-integer-qualifier.pem", FullValues(), chkInvalidSubject},
        {"policy-empty-line.pem", emptyLine, chkOK},
        {"policy-crlf.pem", crlf, chkOK},
        {"policy-crlf.pem", crlfPlain, chkInvalidUserID},
        {"policy-decimal-limit.pem", decimalLimit, chkOK},
        {"policy-decimal-limit.pem", limit, chkInvalidTransactionLimit},
        {"policy-colon-in-value.pem", colon, chkOK},
        // Another policy's CPS text and a user notice come before the text.
        {"policy-among-others.pem", CnOnly(), chkOK},
    };
    // The first ten rows fail with chkInvalidSubject even with FullValues or CnOnly as expected
    // values, because the subject or policy rule fails before any value is compared.
    for (const Row& row : rows)
        EXPECT_EQ(CheckEnrollRequest(ReadFixture(row.fixture), row.expected.Values(), true),
                  row.code)
            << row.fixture;
}

TEST(ParseCustomAttributes, Lines)
{
    struct Row {
        const char* text;
        bool ok;
        const char* user;
        const char* personal;
    } rows[] = {
        {"", true, "", ""},
        {"\n\n", true, "", ""},
        {"LumenUserID: 42", true, "42", ""},
        {"LumenUserID: 42\n", true, "42", ""},
        {"LumenUserID: a: b\npersonalID: ", true, "a: b", ""},
        {"LumenUserID:  42 ", true, " 42 ", ""},
        // An empty first value does not count as set.
        {"personalID: \npersonalID: 7", true, "", "7"},
        {"personalID: 7\npersonalID: ", false, "", ""},
        {"LumenUserID:42", false, "", ""},
        {"lumenuserid: 42", false, "", ""},
        {"LumenUserID : 42", false, "", ""},
        {"LumenUserIDx: 42", false, "", ""},
        {"LumenUserID: 42\n ", false, "", ""},
        {"LumenUserID: 42\r\n\r\n", false, "", ""},
    };
    // The legal subject ID slot is preset to "kept" and checked each time: the parser writes only
    // the user ID and personal ID slots. Failing rows read back empty for both.
    for (const Row& row : rows) {
        SubjectValues values;
        values.Set(slotLegalSubjectId, "kept");
        CBuffer text;
        text.AssignString(row.text);
        // Rules shown by the rows: the key must be matched exactly and followed by ": ". A key may
        // be set again only while its earlier value is empty. A line starting with a space, or
        // holding only "\r", is refused. A "\r" at the end of a value stays in the value.
        EXPECT_EQ(ParseCustomAttributes(values, text), row.ok) << row.text;
        EXPECT_STREQ(values.Get(slotLegalSubjectId), "kept") << row.text;
        EXPECT_STREQ(values.Get(slotUserId), row.user) << row.text;
        EXPECT_STREQ(values.Get(slotPersonalId), row.personal) << row.text;
    }
}

namespace {

CASN1Element Attribute(const char* type, const CASN1Element& value)
{
    // An attribute is a SEQUENCE of its type OID and its value.
    CASN1Element attribute(Q::Asn1Tag::Sequence);
    attribute.Append(Q::WriteObjectIdentifier(type));
    attribute.Append(value);
    return attribute;
}

CASN1Element Text(uint8_t tag, const char* text)
{
    // The element takes the string's bytes without the terminating zero, so embedded zeros must
    // use the length constructor instead.
    return CASN1Element(tag, text, static_cast<uint32_t>(std::strlen(text)));
}

// A Name with one attribute per relative distinguished name.
CASN1Element Name(std::initializer_list<CASN1Element> attributes)
{
    // Each attribute gets its own SET, so two common names here are in two RDNs.
    CASN1Element name(Q::Asn1Tag::Sequence);
    for (const CASN1Element& attribute : attributes) {
        CASN1Element rdn(Q::Asn1Tag::Set);
        rdn.Append(attribute);
        name.Append(rdn);
    }
    return name;
}

} // namespace

TEST(ReadSubjectName, ValueRules)
{
    using namespace Q::Oid;
    // BMPString is big-endian 16-bit units. The unit 0x017E becomes the UTF-8 bytes C5 BE in the
    // expected common name.
    const uint8_t bmp[] = {0x00, 'A', 0x00, 'n', 0x01, 0x7E}; // "Anž"
    struct Row {
        const char* what;
        CASN1Element name;
        bool ok;
        const char* commonName;
    } rows[] = {
        {"empty Name", Name({}), true, ""},
        {"an empty first common name does not count",
         Name({Attribute(CommonName, Text(0x0C, "")), Attribute(CommonName, Text(0x0C, "Ann"))}),
         true, "Ann"},
        {"second common name",
         Name({Attribute(CommonName, Text(0x13, "Ann")), Attribute(CommonName, Text(0x13, "Bob"))}),
         false, ""},
        {"BMPString", Name({Attribute(CommonName, CASN1Element(0x1E, bmp, sizeof bmp))}), true,
         "An\xC5\xBE"},
        {"UniversalString", Name({Attribute(CommonName, Text(0x1C, "Ann"))}), false, ""},
        // A zero character would cut the name short of what it says.
        {"zero byte", Name({Attribute(CommonName, CASN1Element(0x0C, "Ann\0.evil", 9))}), false,
         ""},
        {"zero BMP unit", Name({Attribute(CommonName, CASN1Element(0x1E, "\0A\0\0\0B", 6))}), false,
         ""},
        {"BMP unit with a zero byte",
         Name({Attribute(CommonName, CASN1Element(0x1E, "\0A\x01\0", 4))}), true, "A\xC4\x80"},
        {"INTEGER value", Name({Attribute(CommonName, Text(0x02, "1"))}), false, ""},
        {"serialNumber", Name({Attribute(SerialNumber, Text(0x13, "1"))}), false, ""},
    };
    // Rows use tags 0x0C, 0x13 and 0x1E as accepted text forms; 0x1C, 0x02 and a serialNumber
    // attribute are refused. A second non-empty common name also fails, and every failing row
    // leaves the common name empty. The unit 0x0100 has a zero byte but is not zero, so it is kept
    // as C4 80.
    for (const Row& row : rows) {
        SubjectValues values;
        EXPECT_EQ(ReadSubjectName(values, row.name), row.ok) << row.what;
        EXPECT_STREQ(values.Get(slotCommonName), row.commonName) << row.what;
    }
}

TEST(FindPolicyText, FirstDecodableExtensionWins)
{
    // Builds a certificatePolicies value with one policy holding one CPS qualifier whose value is
    // the given element.
    auto policies = [](const CASN1Element& qualifierValue) {
        CASN1Element qualifier(Q::Asn1Tag::Sequence);
        qualifier.Append(Q::WriteObjectIdentifier(Q::Oid::IdQtCps));
        qualifier.Append(qualifierValue);
        CASN1Element qualifiers(Q::Asn1Tag::Sequence);
        qualifiers.Append(qualifier);
        CASN1Element policy(Q::Asn1Tag::Sequence);
        policy.Append(Q::WriteObjectIdentifier(Q::Oid::IdPe));
        policy.Append(qualifiers);
        CASN1Element all(Q::Asn1Tag::Sequence);
        all.Append(policy);
        return all;
    };
    // Builds an Extension: the policies OID, an optional critical BOOLEAN TRUE, and the value's
    // DER wrapped in an OCTET STRING.
    auto extension = [](const CASN1Element& value, bool critical) {
        CBuffer der;
        value.Encode(der);
        CASN1Element e(Q::Asn1Tag::Sequence);
        e.Append(Q::WriteObjectIdentifier(Q::Oid::CertificatePolicies));
        if (critical)
            e.Append(CASN1Element(Q::Asn1Tag::Boolean, "\xFF", 1));
        e.Append(Q::WriteOctetString(der));
        return e;
    };
    // A policies extension that does not decode, then one whose text is an
    // INTEGER, then a critical one with a text, then another text.
    CASN1Element list(Q::Asn1Tag::Sequence);
    // An INTEGER instead of a policies SEQUENCE does not decode as policies, so the search moves
    // on.
    list.Append(extension(Text(0x02, "x"), false));
    // A qualifier value that is an INTEGER gives no text, so this extension is also skipped.
    list.Append(extension(policies(Text(0x02, "\x2A")), false));
    // The IA5String here is the result: criticality does not stop it, and the later UTF8String
    // text is never reached.
    list.Append(extension(policies(Text(0x16, "LumenUserID: 1")), true));
    list.Append(extension(policies(Text(0x0C, "LumenUserID: 2")), false));

    CBuffer text;
    ASSERT_TRUE(FindPolicyText(list, text));
    EXPECT_STREQ(text.GetString(), "LumenUserID: 1");

    CASN1Element none(Q::Asn1Tag::Sequence);
    none.Append(extension(Text(0x02, "x"), false));
    text.AssignString("kept");
    // With no usable extension the call returns false and leaves the output buffer as it was.
    EXPECT_FALSE(FindPolicyText(none, text));
    EXPECT_STREQ(text.GetString(), "kept");

    // A text with a zero character ends the search without a text: the lines
    // after the zero would go unread.
    CASN1Element zero(Q::Asn1Tag::Sequence);
    // The length 29 covers 14 text bytes, the zero, the newline and 13 more bytes, so the zero
    // sits inside the value.
    zero.Append(
        extension(policies(CASN1Element(0x16, "LumenUserID: 1\0\npersonalID: 2", 29)), false));
    // A usable text follows, yet the result is false: the search stops at the zero without moving
    // on.
    zero.Append(extension(policies(Text(0x16, "LumenUserID: 2")), false));
    EXPECT_FALSE(FindPolicyText(zero, text));
    EXPECT_STREQ(text.GetString(), "kept");
}
