/*
 * Tests CCertificate::Decode and GetTBSCertificate against real certificates from tests/data/certs
 * and against hand-made DER put together from fixed hex pieces. Decode fills the fields and keeps
 * the received tbsCertificate element. GetTBSCertificate returns that element while tbsValid is
 * set; otherwise it rebuilds DER from the fields and sets tbsValid again. Accepted variants check
 * the decoded fields and whether the rebuilt DER matches the input. Refused variants check that a
 * failed Decode leaves every field as before. A final sweep flips and truncates bytes of a real
 * certificate to show each outcome is a consistent decode or an unchanged object.
 */
#include "quillet/quillet.h"

#include "support/asn1_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using VelmoraTest::Build;
using VelmoraTest::Bytes;
using VelmoraTest::Decoded;
using VelmoraTest::Element;
using VelmoraTest::Encoded;
using VelmoraTest::Hex;
using VelmoraTest::ReadSourceFile;
using VelmoraTest::Seq;
using VelmoraTest::ValueText;

namespace {

// Short name for the support helper that parses hex text into an element.
CASN1Element E(const std::string& hex) { return Element(hex); }

// Unlike Seq, this takes a vector built at run time. Members are appended in order under a
// SEQUENCE tag.
CASN1Element SeqOf(const std::vector<CASN1Element>& members)
{
    CASN1Element element(Asn1Tag::Sequence);
    for (const CASN1Element& member : members)
        element.Append(member);
    return element;
}

// The text of the first attribute of this type in a Name; "<none>" if absent.
std::string AttributeText(const CASN1Element& name, const char* type)
{
    // Walks each RDN and each attribute in order, so when a type repeats the first one found wins.
    for (uint32_t i = 0; i < name.GetChildCount(); ++i) {
        const CASN1Element rdn = GetRDN(name, i);
        for (uint32_t j = 0; j < rdn.GetChildCount(); ++j) {
            const CAttributeTypeAndValue attribute = GetAttribute(rdn, j);
            // The present check skips default records, whose type is empty.
            if (attribute.present && attribute.type.EqualsString(type))
                return ValueText(attribute.value);
        }
    }
    return "<none>";
}

std::string TimeText(const CASN1Time& t)
{
    // Renders a time as year-month-day, hours:minutes:seconds and the signed offset in minutes,
    // for example 2049-01-01 00:00:00-90, so that times compare as text.
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u%+d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.offsetMinutes);
    return text;
}

// The extension with this identifier; not present if there is none.
CExtension FindExtension(const CCertificate& certificate, const char* id)
{
    // Linear search by identifier text. The first match is returned even if an identifier repeats.
    for (uint32_t i = 0; i < certificate.extensions.GetChildCount(); ++i) {
        const CExtension extension = GetExtension(certificate.extensions, i);
        if (extension.extnID.EqualsString(id))
            return extension;
    }
    // A default CExtension stands for absence, and callers test its present flag.
    return CExtension();
}

// Pieces of hand-made certificates.
const char* const kSha1Null = "30 0D 06 09 2A 86 48 86 F7 0D 01 01 05 05 00";
// The same bytes as kSha1Null without the trailing NULL parameters, so the two differ only in
// whether parameters are present.
const char* const kSha1 = "30 0B 06 09 2A 86 48 86 F7 0D 01 01 05";
const char* const kSerial = "02 01 05";
const char* const kName = "30 0D 31 0B 30 09 06 03 55 04 03 13 02 54 65";
const char* const kValidity = "30 1E 17 0D 32 34 30 31 30 31 30 30 30 30 30 30 5A 17 0D 32 35 30 "
                              "31 30 31 30 30 30 30 30 30 5A";
const char* const kSpki = "30 15 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 03 04 00 30 02 05";
// An implicitly tagged [1] unique identifier. After decoding, it re-encodes as the BIT STRING
// checked in the accepted cases.
const char* const kIssuerUid = "81 02 00 AA";
// A [2] unique identifier whose decoded value has 4 unused bits.
const char* const kSubjectUid = "82 03 04 BB C0";
// Decodes to hasExtensions with zero extensions, which differs from an absent [3].
const char* const kEmptyExtensions = "A3 02 30 00";
const char* const kOneExtension = "A3 0F 30 0D 30 0B 06 03 55 1D 0F 01 01 FF 04 01 AA";
const char* const kSignature = "03 03 00 DE AD";

// The version sits inside an explicit [0] wrapper holding an INTEGER. Version(2) is the value v3
// certificates carry.
CASN1Element Version(int v) { return Build(Asn1Tag::Context0, {CBigInteger(v).WriteInteger()}); }

// The six required TBS members after the version.
std::vector<CASN1Element> Body()
{
    // The order is serial, signature algorithm, issuer, validity, subject, key info. One name
    // serves as both issuer and subject.
    return {E(kSerial), E(kSha1Null), E(kName), E(kValidity), E(kName), E(kSpki)};
}

// Concatenates the groups in order, so cases can put a version before the body and optional
// members after it.
std::vector<CASN1Element> Join(std::initializer_list<std::vector<CASN1Element>> parts)
{
    std::vector<CASN1Element> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

CASN1Element Certificate(const std::vector<CASN1Element>& tbs,
                         const char* outerAlgorithm = kSha1Null)
{
    // outerAlgorithm defaults to the body's own identifier, because Decode refuses inner and outer
    // algorithms that differ, even in their parameters.
    return Seq({SeqOf(tbs), E(outerAlgorithm), E(kSignature)});
}

// The same six members with one replaced.
std::vector<CASN1Element> BodyWith(std::size_t index, const CASN1Element& member)
{
    std::vector<CASN1Element> body = Body();
    // The index follows Body's order: 0 serial, 1 algorithm, 2 issuer, 3 validity, 4 subject, 5
    // key info.
    body[index] = member;
    return body;
}

// Compares every field a failed Decode could have touched. Serials are compared through their DER
// and times through their text.
void ExpectSame(const CCertificate& a, const CCertificate& b)
{
    EXPECT_TRUE(a.certificate == b.certificate);
    EXPECT_TRUE(a.tbsCertificate == b.tbsCertificate);
    EXPECT_EQ(a.tbsValid, b.tbsValid);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(Encoded(a.serialNumber.WriteInteger()), Encoded(b.serialNumber.WriteInteger()));
    EXPECT_TRUE(a.issuer == b.issuer);
    EXPECT_TRUE(a.subject == b.subject);
    EXPECT_EQ(TimeText(a.notBefore), TimeText(b.notBefore));
    EXPECT_EQ(TimeText(a.notAfter), TimeText(b.notAfter));
    EXPECT_TRUE(a.subjectPublicKeyAlgorithm == b.subjectPublicKeyAlgorithm);
    EXPECT_TRUE(a.subjectPublicKey.bytes == b.subjectPublicKey.bytes);
    EXPECT_EQ(a.hasIssuerUniqueID, b.hasIssuerUniqueID);
    EXPECT_EQ(a.hasSubjectUniqueID, b.hasSubjectUniqueID);
    EXPECT_EQ(a.hasExtensions, b.hasExtensions);
    EXPECT_TRUE(a.extensions == b.extensions);
    EXPECT_TRUE(a.signatureAlgorithm == b.signatureAlgorithm);
    EXPECT_TRUE(a.signatureValue.bytes == b.signatureValue.bytes);
}

} // namespace

// Certificates made by scripts/gen-test-certs.sh with the OpenSSL command
// line; NAME.tbs.der is the tbsCertificate whose signature the script
// checked with the issuer's key.
TEST(Certificate, DecodesOpenSslCertificates)
{
    const struct {
        const char* name;
        int32_t version;
        const char* subjectCn;
        uint8_t cnTag;
        const char* subjectO;
        const char* notBefore;
        const char* notAfter;
        uint32_t extensionCount; // 0 = no [3]
    } cases[] = {
        {"ca", 2, "Velmora Test CA", Asn1Tag::PrintableString, "Velmora Test",
         "2024-01-01 00:00:00+0", "2034-01-01 00:00:00+0", 4},
        {"v1", 0, "Version One", Asn1Tag::PrintableString, "Velmora Test", "2024-03-01 12:00:00+0",
         "2025-03-01 12:00:00+0", 0},
        {"v3-policies", 2, "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88",
         Asn1Tag::Utf8String,
         "Zku\xC5\xA1"
         "ebn\xC3\xAD organizace",
         "2024-06-01 00:00:00+0", "2049-06-01 00:00:00+0", 6},
        {"v3-bmp", 2, "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 Test", Asn1Tag::BmpString, "<none>",
         "2050-01-01 00:00:00+0", "2060-01-01 00:00:00+0", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes der = ReadSourceFile(std::string("tests/data/certs/") + c.name + ".der");
        const Bytes tbs = ReadSourceFile(std::string("tests/data/certs/") + c.name + ".tbs.der");
        CCertificate certificate;
        // Decoded parses the file bytes into an element first, so Decode receives a parsed outer
        // SEQUENCE.
        ASSERT_TRUE(certificate.Decode(Decoded(der)));

        EXPECT_EQ(certificate.version, c.version);
        EXPECT_TRUE(certificate.tbsValid);
        // The outer element is kept as received, so encoding it gives back the file exactly.
        EXPECT_EQ(Encoded(certificate.certificate), der);
        EXPECT_EQ(Encoded(certificate.GetTBSCertificate()), tbs);
        EXPECT_TRUE(
            certificate.signatureAlgorithm.algorithm.EqualsString(Oid::Sha1WithRsaEncryption));
        // These files write NULL parameters in the signature algorithm, which sets hasParameters.
        EXPECT_TRUE(certificate.signatureAlgorithm.hasParameters);
        EXPECT_TRUE(
            certificate.subjectPublicKeyAlgorithm.algorithm.EqualsString(Oid::RsaEncryption));
        EXPECT_EQ(certificate.signatureValue.bytes.GetLength(), 128u); // 1024-bit issuer key
        EXPECT_EQ(certificate.signatureValue.unusedBits, 0u);
        EXPECT_EQ(certificate.subjectPublicKey.bytes.GetData()[0],
                  0x30); // an RSAPublicKey SEQUENCE
        EXPECT_TRUE(certificate.serialNumber.IsPositive());
        EXPECT_EQ(AttributeText(certificate.issuer, Oid::CommonName), "Velmora Test CA");
        EXPECT_EQ(AttributeText(certificate.subject, Oid::CommonName), c.subjectCn);
        EXPECT_EQ(AttributeText(certificate.subject, Oid::OrganizationName), c.subjectO);
        // The first attribute of the subject's last RDN is expected to be the common name. Its tag
        // shows that Decode keeps whichever string type the issuer wrote.
        EXPECT_EQ(
            GetAttribute(GetRDN(certificate.subject, certificate.subject.GetChildCount() - 1), 0)
                .value.tag,
            c.cnTag);
        EXPECT_EQ(TimeText(certificate.notBefore), c.notBefore);
        EXPECT_EQ(TimeText(certificate.notAfter), c.notAfter);
        // An extensionCount of 0 means no [3] at all, so hasExtensions follows it.
        EXPECT_EQ(certificate.hasExtensions, c.extensionCount != 0);
        EXPECT_EQ(certificate.extensions.GetChildCount(), c.extensionCount);
        EXPECT_FALSE(certificate.hasIssuerUniqueID);
        EXPECT_FALSE(certificate.hasSubjectUniqueID);

        // Built again from the fields, the DER equals what OpenSSL signed.
        CCertificate rebuilt = certificate;
        // Clearing tbsValid forces GetTBSCertificate to build DER from the fields. Matching the
        // signed bytes shows that the build is canonical for these inputs, and the build sets
        // tbsValid again.
        rebuilt.tbsValid = false;
        EXPECT_EQ(Encoded(rebuilt.GetTBSCertificate()), tbs);
        EXPECT_TRUE(rebuilt.tbsValid);
    }
}

TEST(Certificate, ReadsExtensionsAndPoliciesOfOpenSslCertificates)
{
    CCertificate ca;
    ASSERT_TRUE(ca.Decode(Decoded(ReadSourceFile("tests/data/certs/ca.der"))));
    const CExtension caBasic = FindExtension(ca, Oid::BasicConstraints);
    EXPECT_TRUE(caBasic.present && caBasic.critical);
    // Five bytes is the whole DER of that value: a two-byte SEQUENCE header plus a three-byte
    // BOOLEAN.
    EXPECT_EQ(caBasic.extnValue.GetLength(), 5u); // SEQUENCE { BOOLEAN TRUE }
    EXPECT_TRUE(FindExtension(ca, Oid::SubjectKeyIdentifier).present);
    EXPECT_TRUE(FindExtension(ca, Oid::AuthorityKeyIdentifier).present);
    CASN1Element policies(Asn1Tag::Boolean);
    // Key usage is not the policies extension, so the read fails.
    EXPECT_FALSE(ReadCertificatePolicies(policies, FindExtension(ca, Oid::KeyUsage)));

    CCertificate holder;
    ASSERT_TRUE(holder.Decode(Decoded(ReadSourceFile("tests/data/certs/v3-policies.der"))));
    EXPECT_FALSE(FindExtension(holder, Oid::ExtKeyUsage).critical);
    // policies still has the BOOLEAN tag from the failed read above. A successful read replaces
    // it.
    ASSERT_TRUE(ReadCertificatePolicies(policies, FindExtension(holder, Oid::CertificatePolicies)));
    ASSERT_EQ(policies.GetChildCount(), 1u);
    const CPolicyInformation policy = GetPolicy(policies, 0);
    EXPECT_TRUE(policy.policyIdentifier.EqualsString("1.3.6.1.4.1.55555.1.2"));
    ASSERT_EQ(policy.policyQualifiers.GetChildCount(), 2u);
    const CPolicyQualifierInfo cps = GetQualifier(policy, 0);
    EXPECT_TRUE(cps.policyQualifierId.EqualsString(Oid::IdQtCps));
    EXPECT_EQ(cps.qualifier.tag, Asn1Tag::Ia5String);
    EXPECT_EQ(ValueText(cps.qualifier), "http://pki.example.test/cps");
    EXPECT_TRUE(GetQualifier(policy, 1).policyQualifierId.EqualsString(Oid::IdQtUnotice));

    // A policy without qualifiers fails the whole extension.
    CCertificate bmp;
    ASSERT_TRUE(bmp.Decode(Decoded(ReadSourceFile("tests/data/certs/v3-bmp.der"))));
    const CExtension bare = FindExtension(bmp, Oid::CertificatePolicies);
    ASSERT_TRUE(bare.present);
    CASN1Element untouched(Asn1Tag::Boolean);
    // The refusal leaves the target's tag as it was set just above.
    EXPECT_FALSE(ReadCertificatePolicies(untouched, bare));
    EXPECT_EQ(untouched.tag, Asn1Tag::Boolean);
}

TEST(Certificate, AcceptsHandMadeVariants)
{
    // The two times are swapped, and Decode does not compare their order.
    const CASN1Element reversedValidity = E("30 1E 17 0D 32 35 30 31 30 31 30 30 30 30 30 30 5A 17 "
                                            "0D 32 34 30 31 30 31 30 30 30 30 30 30 5A");
    // Both times are written as GeneralizedTime although they fall before 2050. They are accepted,
    // but the rebuild chooses the time type by year, so the rebuilt DER differs.
    const CASN1Element generalized = E("30 22 18 0F 32 30 32 34 30 31 30 31 30 30 30 30 30 30 5A "
                                       "18 0F 32 30 32 35 30 31 30 31 30 30 30 30 30 30 5A");
    // Cases outside canonical DER mark rebuildsSame false. An explicit version 0 is left out when
    // rebuilt, a non-minimal version INTEGER is rewritten minimally, and early GeneralizedTime
    // becomes UTCTime.
    const struct {
        const char* what;
        std::vector<CASN1Element> tbs;
        const char* outer;
        int32_t version;
        bool issuerUid, subjectUid;
        int32_t extensions; // -1: none
        bool rebuildsSame;  // the DER built from the fields equals the input
    } cases[] = {
        {"v1 with six members", Body(), kSha1Null, 0, false, false, -1, true},
        {"v1 without algorithm parameters", BodyWith(1, E(kSha1)), kSha1, 0, false, false, -1,
         true},
        {"explicit version 0", Join({{Version(0)}, Body()}), kSha1Null, 0, false, false, -1, false},
        {"v2 with both unique ids", Join({{Version(1)}, Body(), {E(kIssuerUid), E(kSubjectUid)}}),
         kSha1Null, 1, true, true, -1, true},
        {"v2 with subject unique id", Join({{Version(1)}, Body(), {E(kSubjectUid)}}), kSha1Null, 1,
         false, true, -1, true},
        {"v3 with empty extensions", Join({{Version(2)}, Body(), {E(kEmptyExtensions)}}), kSha1Null,
         2, false, false, 0, true},
        {"v3 with everything",
         Join({{Version(2)}, Body(), {E(kIssuerUid), E(kSubjectUid), E(kOneExtension)}}), kSha1Null,
         2, true, true, 1, true},
        {"v3 without extensions", Join({{Version(2)}, Body()}), kSha1Null, 2, false, false, -1,
         true},
        {"version with a non-minimal INTEGER", Join({{E("A0 04 02 02 00 02")}, Body()}), kSha1Null,
         2, false, false, -1, false},
        {"notAfter before notBefore", BodyWith(3, reversedValidity), kSha1Null, 0, false, false, -1,
         true},
        {"GeneralizedTime before 2050", BodyWith(3, generalized), kSha1Null, 0, false, false, -1,
         false},
        {"zero serial", BodyWith(0, E("02 01 00")), kSha1Null, 0, false, false, -1, true},
        {"negative serial", BodyWith(0, E("02 01 80")), kSha1Null, 0, false, false, -1, true},
        {"empty names", BodyWith(2, E("30 00")), kSha1Null, 0, false, false, -1, true},
        {"any key algorithm", BodyWith(5, E("30 09 30 04 06 02 2A 03 03 01 00")), kSha1Null, 0,
         false, false, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CASN1Element element = Certificate(c.tbs, c.outer);
        CCertificate certificate;
        ASSERT_TRUE(certificate.Decode(element));
        EXPECT_EQ(certificate.version, c.version);
        EXPECT_EQ(certificate.hasIssuerUniqueID, c.issuerUid);
        EXPECT_EQ(certificate.hasSubjectUniqueID, c.subjectUid);
        EXPECT_EQ(certificate.hasExtensions, c.extensions >= 0);
        if (c.extensions >= 0) {
            EXPECT_EQ(certificate.extensions.GetChildCount(), static_cast<uint32_t>(c.extensions));
        }
        if (c.issuerUid) {
            // The [1] content re-encodes under the universal BIT STRING tag with its bytes
            // unchanged.
            EXPECT_EQ(Encoded(certificate.issuerUniqueID.Write()), Hex("03 02 00 AA"));
        }
        if (c.subjectUid) {
            EXPECT_EQ(certificate.subjectUniqueID.unusedBits, 4u);
            EXPECT_EQ(Encoded(certificate.subjectUniqueID.Write()), Hex("03 03 04 BB C0"));
        }
        // Right after Decode, tbsValid is set and GetTBSCertificate returns the received element
        // itself.
        EXPECT_TRUE(certificate.GetTBSCertificate() == element.GetChild(0));

        CCertificate rebuilt = certificate;
        rebuilt.tbsValid = false;
        EXPECT_EQ(Encoded(rebuilt.GetTBSCertificate()) == Encoded(element.GetChild(0)),
                  c.rebuildsSame);
        // Whatever the input, the rebuilt TBS decodes to the same fields.
        CCertificate again;
        // The rebuilt TBS, wrapped with the same outer algorithm and signature, must decode again
        // to the same fields whatever form the input had.
        ASSERT_TRUE(again.Decode(Seq({rebuilt.GetTBSCertificate(), E(c.outer), E(kSignature)})));
        EXPECT_EQ(again.version, certificate.version);
        EXPECT_EQ(TimeText(again.notBefore), TimeText(certificate.notBefore));
        EXPECT_EQ(Encoded(again.serialNumber.WriteInteger()),
                  Encoded(certificate.serialNumber.WriteInteger()));
        EXPECT_TRUE(again.extensions == certificate.extensions);
    }
}

TEST(Certificate, RejectsHandMadeVariantsLeavingObjectUnchanged)
{
    // A valid six-member body shared by the cases that break the outer structure.
    const CASN1Element body6 = SeqOf(Body());
    // Each case breaks one rule of Decode. Structure rules: the outer SEQUENCE's shape and
    // members, a version from 0 to 2 as one INTEGER, each required member present with its type,
    // matching inner and outer algorithms, and a validity of exactly two valid times. Optional
    // members may appear only in the order issuer id, subject id, extensions. Unique ids need at
    // least v2, and extensions need v3.
    const struct {
        const char* what;
        CASN1Element certificate;
    } cases[] = {
        // The outer SEQUENCE.
        {"outer SET", Build(Asn1Tag::Set, {body6, E(kSha1Null), E(kSignature)})},
        {"outer with two members", Seq({body6, E(kSha1Null)})},
        {"outer with four members", Seq({body6, E(kSha1Null), E(kSignature), E(kSignature)})},
        {"outer algorithm not an AlgorithmIdentifier", Seq({body6, E("05 00"), E(kSignature)})},
        {"signature not a BIT STRING", Seq({body6, E(kSha1Null), E("04 02 DE AD")})},
        {"signature with 8 unused bits", Seq({body6, E(kSha1Null), E("03 02 08 00")})},
        {"tbsCertificate a SET", Seq({Build(Asn1Tag::Set, {}), E(kSha1Null), E(kSignature)})},
        {"tbsCertificate empty", Certificate({})},
        // Version.
        {"version 3", Certificate(Join({{Version(3)}, Body()}))},
        {"version -1", Certificate(Join({{Version(-1)}, Body()}))},
        {"version beyond 32 bits", Certificate(Join({{E("A0 07 02 05 01 00 00 00 02")}, Body()}))},
        {"version with two members", Certificate(Join({{E("A0 06 02 01 02 02 01 02")}, Body()}))},
        {"version empty", Certificate(Join({{E("A0 00")}, Body()}))},
        {"version not an INTEGER", Certificate(Join({{E("A0 03 04 01 02")}, Body()}))},
        {"version alone", Certificate({Version(2)})},
        // Required members.
        {"serial not an INTEGER", Certificate(BodyWith(0, E("04 01 05")))},
        {"serial only", Certificate({E(kSerial)})},
        {"ends after the signature", Certificate({E(kSerial), E(kSha1Null)})},
        {"ends after the issuer", Certificate({E(kSerial), E(kSha1Null), E(kName)})},
        {"ends after the validity",
         Certificate({E(kSerial), E(kSha1Null), E(kName), E(kValidity)})},
        {"ends after the subject",
         Certificate({E(kSerial), E(kSha1Null), E(kName), E(kValidity), E(kName)})},
        {"inner NULL parameters, outer none", Certificate(Body(), kSha1)},
        {
            "inner no parameters, outer NULL",
            Certificate(BodyWith(1, E(kSha1))),
        },
        {"inner md5, outer sha1",
         Certificate(BodyWith(1, E("30 0D 06 09 2A 86 48 86 F7 0D 01 01 04 05 00")))},
        {"inner signature not an AlgorithmIdentifier",
         Certificate(BodyWith(1, E("30 03 04 01 01")))},
        {"issuer not a Name", Certificate(BodyWith(2, E("30 02 30 00")))},
        {"subject not a Name", Certificate(BodyWith(4, E("31 00")))},
        {"validity with one time",
         Certificate(BodyWith(3, E("30 0F 17 0D 32 34 30 31 30 31 30 30 30 30 30 30 5A")))},
        {"validity with three times",
         Certificate(BodyWith(3,
                              E("30 2D 17 0D 32 34 30 31 30 31 30 30 30 30 30 30 5A 17 0D 32 34 30 "
                                "31 30 31 30 30 30 30 30 30 5A"
                                " 17 0D 32 34 30 31 30 31 30 30 30 30 30 30 5A")))},
        {"validity a SET",
         Certificate(BodyWith(
             3, Build(Asn1Tag::Set, {E(kValidity).GetChild(0), E(kValidity).GetChild(1)})))},
        {"invalid notAfter",
         Certificate(BodyWith(3,
                              E("30 1E 17 0D 32 34 30 31 30 31 30 30 30 30 30 30 5A 17 0D 32 33 30 "
                                "32 32 39 30 30 30 30 30 30 5A")))},
        {"time with fractional seconds",
         Certificate(BodyWith(3,
                              E("30 20 17 0D 32 34 30 31 30 31 30 30 30 30 30 30 5A 17 0F 32 35 30 "
                                "31 30 31 30 30 30 30 30 30 2E 35 5A")))},
        {"key info with three members",
         Certificate(BodyWith(
             5, E("30 17 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 03 04 00 30 02 05 05 00")))},
        {"key not a BIT STRING",
         Certificate(BodyWith(
             5, E("30 15 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 04 04 00 30 02 05")))},
        {"key algorithm not an AlgorithmIdentifier",
         Certificate(BodyWith(5, E("30 08 05 00 03 04 00 30 02 05")))},
        // Optional members.
        {"v1 with issuer unique id", Certificate(Join({Body(), {E(kIssuerUid)}}))},
        {"explicit v1 with subject unique id",
         Certificate(Join({{Version(0)}, Body(), {E(kSubjectUid)}}))},
        {"v1 with extensions", Certificate(Join({Body(), {E(kEmptyExtensions)}}))},
        {"v2 with extensions", Certificate(Join({{Version(1)}, Body(), {E(kEmptyExtensions)}}))},
        {"subject id before issuer id",
         Certificate(Join({{Version(2)}, Body(), {E(kSubjectUid), E(kIssuerUid)}}))},
        {"issuer id twice",
         Certificate(Join({{Version(2)}, Body(), {E(kIssuerUid), E(kIssuerUid)}}))},
        {"extensions twice",
         Certificate(Join({{Version(2)}, Body(), {E(kEmptyExtensions), E(kEmptyExtensions)}}))},
        {"member after extensions",
         Certificate(Join({{Version(2)}, Body(), {E(kEmptyExtensions), E("05 00")}}))},
        {"unique id after extensions",
         Certificate(Join({{Version(2)}, Body(), {E(kEmptyExtensions), E(kIssuerUid)}}))},
        {"constructed [1]", Certificate(Join({{Version(2)}, Body(), {E("A1 02 05 00")}}))},
        {"unique id with 8 unused bits",
         Certificate(Join({{Version(2)}, Body(), {E("81 02 08 00")}}))},
        {"empty unique id", Certificate(Join({{Version(2)}, Body(), {E("81 00")}}))},
        {"unknown member", Certificate(Join({{Version(2)}, Body(), {E("05 00")}}))},
        {"[3] empty", Certificate(Join({{Version(2)}, Body(), {E("A3 00")}}))},
        {"[3] with two members",
         Certificate(Join({{Version(2)}, Body(), {E("A3 04 30 00 30 00")}}))},
        {"[3] holding a SET", Certificate(Join({{Version(2)}, Body(), {E("A3 02 31 00")}}))},
        {"[3] holding a bad extension",
         Certificate(Join({{Version(2)}, Body(), {E("A3 09 30 07 30 05 06 03 55 1D 0F")}}))},
        {"primitive [3]", Certificate(Join({{Version(2)}, Body(), {E("83 00")}}))},
    };

    // A decoded real certificate is the starting state, so any change a failed Decode makes shows
    // up against good.
    CCertificate good;
    ASSERT_TRUE(good.Decode(Decoded(ReadSourceFile("tests/data/certs/v3-policies.der"))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one case's partial writes from reaching the next.
        CCertificate certificate = good;
        EXPECT_FALSE(certificate.Decode(c.certificate));
        ExpectSame(certificate, good);
    }
}

TEST(Certificate, TbsKeepsTheReceivedEncoding)
{
    // tbsCertificate content with a non-minimal length inside (the serial
    // written 02 81 01 05), first with a definite header, then with the
    // indefinite form, then with a non-minimal header of its own.
    Bytes content = Hex("02 81 01 05");
    // Appends the other five body members after the serial with its non-minimal length.
    for (const char* member : {kSha1Null, kName, kValidity, kName, kSpki}) {
        const Bytes bytes = Hex(member);
        content.insert(content.end(), bytes.begin(), bytes.end());
    }
    // Under 128 bytes, a single short-form length byte covers the content, so the hand-built
    // headers below stay valid.
    ASSERT_LT(content.size(), 128u);
    const Bytes tail = Hex(std::string(kSha1Null) + kSignature);

    // Returns the full certificate and its TBS bytes. The outer header uses the 0x81 form with one
    // length byte, which is enough while the total stays under 256.
    auto wrap = [&](const Bytes& header, const Bytes& trailer) {
        Bytes tbs = header;
        tbs.insert(tbs.end(), content.begin(), content.end());
        tbs.insert(tbs.end(), trailer.begin(), trailer.end());
        Bytes cert = {0x30, 0x81, static_cast<uint8_t>(tbs.size() + tail.size())};
        cert.insert(cert.end(), tbs.begin(), tbs.end());
        cert.insert(cert.end(), tail.begin(), tail.end());
        return std::make_pair(cert, tbs);
    };

    const auto [definite, definiteTbs] = wrap({0x30, static_cast<uint8_t>(content.size())}, {});
    // 0x80 is the indefinite length, closed by the two zero bytes of the end-of-contents marker.
    const auto [indefinite, indefiniteTbs] = wrap({0x30, 0x80}, {0x00, 0x00});
    const auto [nonMinimal, nonMinimalTbs] =
        wrap({0x30, 0x81, static_cast<uint8_t>(content.size())}, {});

    // same says whether GetTBSCertificate gives back the TBS bytes as received. It does for the
    // definite and indefinite headers; the non-minimal header comes back rewritten in its minimal
    // form.
    for (const auto& [cert, tbs, same] :
         {std::tuple{definite, definiteTbs, true}, std::tuple{indefinite, indefiniteTbs, true},
          std::tuple{nonMinimal, nonMinimalTbs, false}}) {
        CCertificate certificate;
        ASSERT_TRUE(certificate.Decode(Decoded(cert)));
        EXPECT_EQ(Encoded(certificate.GetTBSCertificate()) == tbs, same);
        // Only the header can change: the content is always the one received.
        EXPECT_EQ(Encoded(certificate.GetTBSCertificate()) == definiteTbs,
                  !certificate.tbsCertificate.indefinite);
    }
}

TEST(Certificate, BuildsTbsForACertificateMadeInMemory)
{
    // Every field is set by hand, so no received TBS exists and GetTBSCertificate must build one.
    CCertificate made;
    made.version = 2;
    // The minimal two's complement form of -300 takes two bytes: 65536 - 300 = 65236 = 0xFED4, the
    // FE D4 in the expected DER.
    made.serialNumber = CBigInteger(-300);
    (void)made.signatureAlgorithm.Read(E(kSha1Null));
    made.issuer = E(kName);
    made.subject = E("30 00");
    made.notBefore.year = 1949; // GeneralizedTime
    made.notAfter.year = 2049;  // UTCTime
    // The -90 minute offset is written into the UTCTime as hours and minutes in place of Z, and
    // decoding gives back -90.
    made.notAfter.offsetMinutes = -90;
    (void)made.subjectPublicKeyAlgorithm.Read(E("30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00"));
    (void)made.subjectPublicKey.Read(E("03 04 00 30 02 05"));
    // Only the subject id is set, so only [2] appears and the issuer id stays absent.
    made.hasSubjectUniqueID = true;
    (void)made.subjectUniqueID.Read(E("03 02 01 FE"));
    made.hasExtensions = true;
    // extensions holds the SEQUENCE inside the [3] wrapper, and the build adds the wrapper back.
    made.extensions = E(kOneExtension).GetChild(0);

    const Bytes expected =
        Hex("30 7B"
            " A0 03 02 01 02"
            " 02 02 FE D4"
            " 30 0D 06 09 2A 86 48 86 F7 0D 01 01 05 05 00"
            " 30 0D 31 0B 30 09 06 03 55 04 03 13 02 54 65"
            " 30 24 18 0F 31 39 34 39 30 31 30 31 30 30 30 30 30 30 5A"
            "       17 11 34 39 30 31 30 31 30 30 30 30 30 30 2D 30 31 33 30"
            " 30 00"
            " 30 15 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 03 04 00 30 02 05"
            " 82 02 01 FE"
            " A3 0F 30 0D 30 0B 06 03 55 1D 0F 01 01 FF 04 01 AA");
    // Version 2 produces an explicit [0]. The result is cached and tbsValid is set.
    EXPECT_EQ(Encoded(made.GetTBSCertificate()), expected);
    EXPECT_TRUE(made.tbsValid);

    // The result is kept: changing a field does not change it until tbsValid
    // is cleared.
    made.version = 0;
    // The cached DER is returned unchanged, still carrying version 2.
    EXPECT_EQ(Encoded(made.GetTBSCertificate()), expected);
    made.tbsValid = false;
    const Bytes v1 = Encoded(made.GetTBSCertificate());
    // Byte 2 follows the two-byte outer header. With version 0 it is the serial's tag, so no [0]
    // was written.
    EXPECT_EQ(v1[2], 0x02); // no [0]: the serial comes first

    CCertificate decoded;
    // Decoding the built DER gives back the version, the negative serial, the offset and the
    // unique ids.
    ASSERT_TRUE(decoded.Decode(Seq({Decoded(expected), E(kSha1Null), E(kSignature)})));
    EXPECT_EQ(decoded.version, 2);
    EXPECT_TRUE(decoded.serialNumber.IsNegative());
    EXPECT_EQ(TimeText(decoded.notAfter), "2049-01-01 00:00:00-90");
    EXPECT_TRUE(decoded.hasSubjectUniqueID);
    EXPECT_FALSE(decoded.hasIssuerUniqueID);
}

// Every single-byte change and every truncation of a real certificate either
// decodes or is refused with the object unchanged, also when the bytes skip
// CASN1Element::Decode and arrive as the content of a hand-made SEQUENCE.
TEST(Certificate, MutatedCertificatesDecodeOrFailCleanly)
{
    const Bytes der = ReadSourceFile("tests/data/certs/v3-policies.der");
    CCertificate good;
    ASSERT_TRUE(good.Decode(Decoded(der)));

    // Runs one byte string through Decode in up to two ways and checks that each outcome is either
    // consistent or leaves the object unchanged.
    auto check = [&](const Bytes& bytes, const char* what, std::size_t at) {
        CASN1Element asDecoded;
        // Bytes that do not parse as an element are still tried through the unchecked path below.
        const bool wellFormed = asDecoded.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The content after a two- to four-byte header, unchecked.
        const std::size_t skip = bytes.size() > 4 && bytes[1] == 0x82 ? 4 : 2;
        // std::min guards truncations shorter than the header, which give empty content. The
        // content reaches CCertificate::Decode with no length checks.
        const CASN1Element unchecked(
            Asn1Tag::Sequence, bytes.data() + std::min(skip, bytes.size()),
            static_cast<uint32_t>(bytes.size() - std::min(skip, bytes.size())));
        const CASN1Element* elements[] = {wellFormed ? &asDecoded : nullptr, &unchecked};
        for (const CASN1Element* element : elements) {
            if (element == nullptr)
                continue;
            CCertificate certificate = good;
            // On success, the kept TBS must be exactly the first child of the input.
            if (certificate.Decode(*element)) {
                EXPECT_TRUE(certificate.GetTBSCertificate() == element->GetChild(0))
                    << what << " " << at;
            } else {
                // On failure, the received element and the extensions must still be those of good.
                EXPECT_TRUE(certificate.certificate == good.certificate) << what << " " << at;
                EXPECT_TRUE(certificate.extensions == good.extensions) << what << " " << at;
            }
        }
    };
    for (std::size_t i = 0; i < der.size(); ++i) {
        // Flipping the low bit, the high bit or all bits reaches both small value changes and tag
        // or length-form changes.
        for (unsigned flip : {0x01u, 0x80u, 0xFFu}) {
            Bytes mutated = der;
            mutated[i] = static_cast<uint8_t>(mutated[i] ^ flip);
            check(mutated, "flip", i);
        }
        // A prefix of i bytes, from empty up to one byte short of the whole, so every truncation
        // point is tried.
        check(Bytes(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(i)), "truncated to", i);
    }
}
