// Hostile padding: requests and certificates carrying many elements that the
// checks walk past (empty RDN sets, dummy attributes, extensions, policies
// and qualifiers) still check, and the work grows linearly with them. Work
// is counted in ASN.1 header parses, the unit every reader is built from.
#include "checker/ca_list.h"
#include "checker/enroll.h"
#include "checker/renewal.h"
#include "checker/subject_checks.h"
#include "checker_fixtures.h"
#include "crypto/encoding/asn1_header.h"
#include "padded_requests.h"
#include "quillet/certificate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

using namespace CheckerTest;
using namespace PaddedRequests;
using namespace Kestrav::Platform::Security::Crypto::Velmora;
using Q::CBuffer;

namespace {

constexpr uint32_t kLarge = 100000;

uint64_t HeaderParses(const std::function<void()>& work)
{
    const uint64_t before = Q::Detail::GetHeaderParseCount();
    work();
    return Q::Detail::GetHeaderParseCount() - before;
}

// Headers in one padding element.
uint64_t HeadersPerElement(EPadding padding)
{
    return padding == EPadding::rdns ? 1 : padding == EPadding::attributes ? 4 : 3;
}

// The parses of a check of n padding elements, less those of the unpadded
// input, must be linear in n: doubling n at most doubles them (a walk that
// starts again from the first child for each child quadruples them), and for
// the large n each header of the padding is parsed a few times at most
// (today up to four: by Decode, by the decoding of the extension value it is
// in, by the check of the structure and by the walk that reads the values).
void ExpectLinear(const char* what, EPadding padding, const std::function<uint64_t(uint32_t)>& work)
{
    SCOPED_TRACE(std::string(what) + " padded with " + PaddingName(padding));
    const uint64_t base = work(0);
    const uint64_t small = work(1000) - base;
    const uint64_t twice = work(2000) - base;
    ASSERT_LE(twice, 2 * small + 8)
        << "base " << base << ", 1000: " << small << ", 2000: " << twice;
    const uint64_t large = work(kLarge) - base;
    EXPECT_LE(large, 6 * HeadersPerElement(padding) * kLarge) << "base " << base;
}

class Padding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(key_.ImportPrivateKey(PemBytes(ReadFixture("holder-1024.key"))), Q::pkOK);
        ASSERT_TRUE(cas_.Add(ReadFixture("ca.b64").c_str()));
    }

    std::string Request(EPadding padding, uint32_t n) const
    {
        return ArmouredRequest(PadRequest(request_, padding, n, key_));
    }

    const CBuffer request_ = PemBytes(ReadFixture("full-sha1-1024.pem"));
    const std::string certificate_ = ReadFixture("holder.b64");
    Q::CRSASignature key_{nullptr};
    CCaCertificateList cas_;
};

TEST_F(Padding, PaddedRequestsCheckInLinearWork)
{
    const SubjectValues expected = FullValues().Values();
    for (const EPadding padding : kAllPaddings) {
        ExpectLinear("CheckEnroll", padding, [&](uint32_t n) {
            const std::string text = Request(padding, n);
            EPkcs10CheckResult result = chkOK;
            const uint64_t parses =
                HeaderParses([&] { result = CheckEnrollRequest(text, expected, true); });
            EXPECT_EQ(result, chkOK) << n;
            return parses;
        });
        ExpectLinear("ExtractCommonName", padding, [&](uint32_t n) {
            const std::string text = Request(padding, n);
            CBuffer commonName;
            const uint64_t parses =
                HeaderParses([&] { EXPECT_TRUE(ExtractRequestCommonName(text, commonName)); });
            EXPECT_STREQ(commonName.GetString(), "Ann Example");
            return parses;
        });
        ExpectLinear("CheckRenew", padding, [&](uint32_t n) {
            const std::string text = Request(padding, n);
            double expiry = 0;
            EPkcs10CheckResult result = chkOK;
            const uint64_t parses = HeaderParses([&] {
                result = CheckRenewRequest(cas_, text, certificate_.c_str(), true, expiry);
            });
            EXPECT_EQ(result, chkOK) << n;
            return parses;
        });
    }
}

// The old certificate of a renewal goes through the certificate, name,
// extension and policy readers and the same subject rules (its padding
// breaks the issuer's signature, so they are called directly here).
TEST_F(Padding, PaddedCertificatesReadInLinearWork)
{
    const CBuffer der = PemBytes(ReadFixture("holder.pem"));
    for (const EPadding padding :
         {EPadding::rdns, EPadding::extensions, EPadding::policies, EPadding::qualifiers}) {
        ExpectLinear("certificate", padding, [&](uint32_t n) {
            const CBuffer padded = PadCertificate(der, padding, n);
            SubjectValues values;
            const uint64_t parses = HeaderParses([&] {
                Q::CASN1Element element;
                Q::CCertificate certificate;
                ASSERT_TRUE(element.Decode(padded));
                ASSERT_TRUE(certificate.Decode(element));
                EXPECT_TRUE(
                    ExtractSubjectValues(values, certificate.subject, certificate.extensions));
            });
            EXPECT_EQ(CompareSubjectValues(FullValues().Values(), values), chkOK) << n;
            return parses;
        });
    }
}

} // namespace
