// Request intake: armour removal, the structural codes 1 to 5 of
// DecodeRequest, and the common-name extraction.
#include "checker/armour.h"
#include "checker/decode_request.h"
#include "checker/enroll.h"
#include "checker_fixtures.h"

#include "quillet/big_integer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace CheckerTest;
using namespace Kestrav::Platform::Security::Crypto::Velmora;
using Q::CASN1Element;
using Q::CBuffer;

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // Each occurrence of from is replaced, and the search resumes after the inserted text, so a to
    // that contains from is not matched again. For example, "a\nb\n" with "\n" to "\r\n" replaces
    // at index 1, then searches from 1 + 2 = 3 and gives "a\r\nb\r\n".
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Rebuilds a request with info member index replaced by member (removed when
// member is null), keeping the original signature. Only for checks that run
// without signature verification or that expect it to fail.
std::string WithInfoMember(const std::string& pem, uint32_t index, const CASN1Element* member)
{
    CASN1Element request;
    EXPECT_TRUE(request.Decode(PemBytes(pem)));
    // Child 0 is the info element; children 1 and 2 are copied unchanged below, so any change made
    // here leaves the old signature over different bytes.
    const CASN1Element info = request.GetChild(0);
    CASN1Element newInfo(Q::Asn1Tag::Sequence);
    // With a null member, index is skipped and the info loses one element, so index 3 with null
    // drops the attributes element for the "no attributes element" row.
    for (uint32_t i = 0; i < info.GetChildCount(); ++i) {
        if (i != index)
            newInfo.Append(info.GetChild(i));
        else if (member != nullptr)
            newInfo.Append(*member);
    }
    CASN1Element rebuilt(Q::Asn1Tag::Sequence);
    rebuilt.Append(newInfo);
    rebuilt.Append(request.GetChild(1));
    rebuilt.Append(request.GetChild(2));
    CBuffer der;
    rebuilt.Encode(der);
    return ArmouredRequest(der);
}

} // namespace

TEST(StripArmour, RemovesTheNewRequestLinesAndLineBreaksOnly)
{
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"-----BEGIN NEW CERTIFICATE REQUEST-----\r\nQUJD\r\nREVG\r\n-----END NEW CERTIFICATE "
         "REQUEST-----\r\n",
         "QUJDREVG"},
        {"QU\rJD\n\nRE VG\t", "QUJDRE VG\t"},
        // Anywhere and any number of times.
        {"-----END NEW CERTIFICATE REQUEST-----QUJD-----BEGIN NEW CERTIFICATE REQUEST-----"
         "-----BEGIN NEW CERTIFICATE REQUEST-----",
         "QUJD"},
        // Other header forms stay.
        {"-----BEGIN CERTIFICATE REQUEST-----\nQUJD\n-----END CERTIFICATE REQUEST-----\n",
         "-----BEGIN CERTIFICATE REQUEST-----QUJD-----END CERTIFICATE REQUEST-----"},
        // A line break inside an armour line keeps it from matching: the
        // armour passes run before the line-break passes.
        {"-----BEGIN NEW CERTIFICATE\nREQUEST-----QUJD",
         "-----BEGIN NEW CERTIFICATEREQUEST-----QUJD"},
        // Text joined by a deletion is not looked at again.
        {"-----BEGIN NEW-----END NEW CERTIFICATE REQUEST----- CERTIFICATE REQUEST-----",
         "-----BEGIN NEW CERTIFICATE REQUEST-----"},
        {"", ""},
    };
    // StripArmour works in place, so each row's input is copied into a string before the call.
    for (const Row& row : rows) {
        std::string text = row.in;
        StripArmour(text);
        EXPECT_EQ(text, row.out) << row.in;
    }
}

TEST(DecodeRequest, StructuralCodes)
{
    const std::string full = ReadFixture("full-sha1-1024.pem");
    CBuffer der = PemBytes(full);

    // The full DER plus one trailing zero byte; the "one extra byte" row expects chkInvalidBER, so
    // bytes after the request element are not ignored.
    CBuffer extraByte(der.GetLength() + 1);
    std::memcpy(extraByte.GetMutableData(), der.GetData(), der.GetLength());
    extraByte.GetMutableData()[der.GetLength()] = 0;

    // An INTEGER 1 put in place of info member 0, the version, gives chkNotPkcs10.
    const CASN1Element versionOne = Q::CBigInteger(1).WriteInteger();
    // An empty SET put in place of info member 3, the attributes element, is also refused as
    // chkNotPkcs10.
    const CASN1Element attributesAsSet(Q::Asn1Tag::Set);

    // Spaces and tabs, which StripArmour keeps, still decode to chkOK. Armour lines without NEW
    // survive StripArmour and make the text fail as Base64.
    struct Row {
        const char* what;
        std::string text;
        bool verify;
        EPkcs10CheckResult code;
    } rows[] = {
        {"LF armour", full, true, chkOK},
        {"CRLF armour", Replace(full, "\n", "\r\n"), true, chkOK},
        {"bare Base64 body", PemBody(full), true, chkOK},
        {"body with spaces and tabs", Replace(PemBody(full), "A", " \tA"), true, chkOK},
        {"armour without NEW", ReadFixture("full-sha1-1024-plain-armour.pem"), true, chkInvalidB64},
        {"not Base64", "QUJD*", true, chkInvalidB64},
        {"empty text", "", true, chkInvalidBER},
        {"armour only",
         "-----BEGIN NEW CERTIFICATE REQUEST-----\r\n-----END NEW CERTIFICATE REQUEST-----\r\n",
         true, chkInvalidBER},
        {"one extra byte", ArmouredRequest(extraByte), false, chkInvalidBER},
        {"no BER element", "AAAA", false, chkInvalidBER},
        {"a certificate", ReadFixture("holder.b64"), false, chkNotPkcs10},
        {"version 1", WithInfoMember(full, 0, &versionOne), false, chkNotPkcs10},
        {"no attributes element", WithInfoMember(full, 3, nullptr), false, chkNotPkcs10},
        {"attributes as SET", WithInfoMember(full, 3, &attributesAsSet), false, chkNotPkcs10},
        {"no extensionRequest, verified", ReadFixture("no-extension-request.pem"), true,
         chkInvalidSubject},
        {"no extensionRequest", ReadFixture("no-extension-request.pem"), false, chkInvalidSubject},
        {"first extensionRequest broken", ReadFixture("first-extension-request-broken.pem"), true,
         chkInvalidSubject},
    };
    // Each row starts with sentinels in the common-name slot and the key buffer. For any code
    // other than chkOK both are checked unchanged, so a failing DecodeRequest leaves its outputs
    // untouched.
    for (const Row& row : rows) {
        SubjectValues values;
        values.Set(slotCommonName, "sentinel");
        CBuffer key;
        key.AssignString("sentinel");
        // Rows hold raw text and are stripped here, so the code tested covers StripArmour followed
        // by DecodeRequest.
        std::string text = row.text;
        StripArmour(text);
        EXPECT_EQ(DecodeRequest(text.c_str(), values, &key, row.verify), row.code) << row.what;
        if (row.code != chkOK) {
            EXPECT_STREQ(values.Get(slotCommonName), "sentinel") << row.what;
            EXPECT_STREQ(key.GetString(), "sentinel") << row.what;
        }
    }
}

TEST(DecodeRequest, SuccessGivesTheValuesAndTheKey)
{
    const std::string full = ReadFixture("full-sha1-1024.pem");
    std::string text = full;
    StripArmour(text);
    SubjectValues values;
    CBuffer key;
    ASSERT_EQ(DecodeRequest(text.c_str(), values, &key, true), chkOK);
    EXPECT_EQ(CompareSubjectValues(FullValues().Values(), values), chkOK);
    // The key output equals the public key bit string parsed from the same request.
    EXPECT_TRUE(key == ParseRequest(full).publicKey.bytes);
    // It is more than the 128 bytes of a bare 1024-bit modulus.
    EXPECT_GT(key.GetLength(), 128u);
}

TEST(DecodeRequest, SignatureIsCheckedBeforeTheSubject)
{
    // A request with an unacceptable subject and a corrupted signature.
    const std::string pem = ReadFixture("with-state.pem");
    CBuffer der = PemBytes(pem);
    // Flipping the low bit of the last byte corrupts the signature, which is the request's last
    // element, and leaves the info bytes as they were.
    der.GetMutableData()[der.GetLength() - 1] ^= 0x01;
    std::string text = ArmouredRequest(der);
    StripArmour(text);
    SubjectValues values;
    // The fixture also breaks a subject rule, but with verification the bad signature is reported
    // first. Without verification the subject rule gives chkInvalidSubject. A null key pointer is
    // accepted.
    EXPECT_EQ(DecodeRequest(text.c_str(), values, nullptr, true), chkBadSignature);
    EXPECT_EQ(DecodeRequest(text.c_str(), values, nullptr, false), chkInvalidSubject);
}

TEST(ExtractRequestCommonName, OnlyFromStructurallyValidRequests)
{
    CBuffer name;
    ASSERT_TRUE(ExtractRequestCommonName(ReadFixture("full-sha1-1024.pem"), name));
    EXPECT_STREQ(name.GetString(), "Ann Example");
    // The signature is never checked here.
    name.AssignString("");
    ASSERT_TRUE(ExtractRequestCommonName(ReadFixture("full-sha256-1024.pem"), name));
    EXPECT_STREQ(name.GetString(), "Ann Example");

    // Every fixture in the loop must fail and leave the sentinel in place. Requests without a
    // common name, without a user ID in the policy text, or without an extensionRequest fail, as
    // do wrong armour and a certificate.
    name.AssignString("sentinel");
    for (const char* fixture : {"no-cn.pem", "policy-no-user-id.pem", "no-extension-request.pem",
                                "full-sha1-1024-plain-armour.pem", "holder.b64"}) {
        EXPECT_FALSE(ExtractRequestCommonName(ReadFixture(fixture), name)) << fixture;
        EXPECT_STREQ(name.GetString(), "sentinel") << fixture;
    }
}
