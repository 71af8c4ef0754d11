// Renewal: the CA list, the old-certificate check, the comparisons with the
// request and the local-time expiry, on OpenSSL-made certificates.
#include "checker/ca_list.h"
#include "checker/expiry.h"
#include "checker/renewal.h"
#include "checker_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace CheckerTest;
using namespace Kestrav::Platform::Security::Crypto::Velmora;
using Q::CBuffer;

namespace {

// Days from 1899-12-30 to the holder certificates' notAfter dates.
constexpr double kHolderExpiryDay = 48014;  // 2031-06-15
constexpr double kExpiredExpiryDay = 38412; // 2005-03-01
constexpr double kUntouched = 12345.5;

class Renewal : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (hadTz_)
            savedTz_ = tz;
        SetTimeZone("UTC-2"); // two hours east of UTC, no daylight saving
    }
    void TearDown() override
    {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void SetTimeZone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }

    EPkcs10CheckResult Renew(const char* request, const char* certificate, bool verify = true)
    {
        expiry_ = kUntouched;
        return CheckRenewRequest(cas_, ReadFixture(request), ReadFixture(certificate).c_str(),
                                 verify, expiry_);
    }

    CCaCertificateList cas_;
    double expiry_ = kUntouched;

private:
    bool hadTz_ = false;
    std::string savedTz_;
};

} // namespace

TEST_F(Renewal, AddCaCertTakesBareBase64Certificates)
{
    EXPECT_TRUE(cas_.Add(ReadFixture("ca.b64").c_str()));
    // No duplicate test: the same certificate twice is stored twice.
    EXPECT_TRUE(cas_.Add(ReadFixture("ca.b64").c_str()));
    // Not a CA, expired: nothing of that is looked at.
    EXPECT_TRUE(cas_.Add(ReadFixture("holder-expired.b64").c_str()));
    EXPECT_EQ(cas_.GetCount(), 3u);

    const std::string rejected[] = {"", "*", "AAAA", ReadFixture("ca.pem"),
                                    PemBody(ReadFixture("full-sha1-1024.pem"))};
    for (const std::string& text : rejected)
        EXPECT_FALSE(cas_.Add(text.c_str())) << text;
    EXPECT_EQ(cas_.GetCount(), 3u);
}

TEST_F(Renewal, ResultsWithTheIssuingCaRegistered)
{
    ASSERT_TRUE(cas_.Add(ReadFixture("ca.b64").c_str()));
    struct Row {
        const char* request;
        const char* certificate;
        EPkcs10CheckResult code;
    } rows[] = {
        {"full-sha1-1024.pem", "holder.b64", chkOK},
        {"full-md5-1024.pem", "holder-md5.b64", chkOK},
        {"full-sha1-2048.pem", "holder-2048.b64", chkOK},
        // A new key.
        {"full-sha1-2048.pem", "holder.b64", chkInvalidPublicKey},
        // Common name and organisation differ: the common name is reported.
        {"full-sha1-1024.pem", "holder-renamed.b64", chkInvalidCN},
        {"full-sha1-1024.pem", "holder-other-limit.b64", chkInvalidTransactionLimit},
        // Unusable certificates.
        {"full-sha1-1024.pem", "holder-other-ca.b64", chkInvalidCert},
        {"full-sha1-1024.pem", "holder-no-policy.b64", chkInvalidCert},
        {"full-sha1-1024.pem", "holder-sha256.b64", chkInvalidCert},
        {"full-sha1-1024.pem", "holder.pem", chkInvalidCert},
        {"full-sha1-1024.pem", "full-sha1-1024.pem", chkInvalidCert},
        // The request is judged first.
        {"full-sha256-1024.pem", "holder.b64", chkBadSignature},
        {"full-sha256-1024.pem", "holder.pem", chkBadSignature},
        {"no-extension-request.pem", "holder.b64", chkInvalidSubject},
        {"full-sha1-1024-plain-armour.pem", "holder.b64", chkInvalidB64},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Renew(row.request, row.certificate), row.code)
            << row.request << " " << row.certificate;
        if (row.code == chkOK)
            EXPECT_DOUBLE_EQ(expiry_, kHolderExpiryDay + 14.0 / 24) << row.certificate;
        else
            EXPECT_EQ(expiry_, kUntouched) << row.request << " " << row.certificate;
    }
    // Without verification the request's signature algorithm does not matter.
    EXPECT_EQ(Renew("full-sha256-1024.pem", "holder.b64", false), chkOK);
}

TEST_F(Renewal, OnlyRegisteredCasCount)
{
    EXPECT_EQ(Renew("full-sha1-1024.pem", "holder.b64"), chkInvalidCert);
    EXPECT_EQ(expiry_, kUntouched);
    ASSERT_TRUE(cas_.Add(ReadFixture("ca.b64").c_str()));
    EXPECT_EQ(Renew("full-sha1-1024.pem", "holder-other-ca.b64"), chkInvalidCert);
    ASSERT_TRUE(cas_.Add(ReadFixture("other-ca.b64").c_str()));
    EXPECT_EQ(Renew("full-sha1-1024.pem", "holder-other-ca.b64"), chkOK);
    EXPECT_EQ(Renew("full-sha1-1024.pem", "holder.b64"), chkOK);
}

TEST_F(Renewal, ExpiryIsTheNotAfterInLocalTime)
{
    ASSERT_TRUE(cas_.Add(ReadFixture("ca.b64").c_str()));
    // An expired certificate is accepted like a current one.
    EXPECT_EQ(Renew("full-sha1-1024.pem", "holder-expired.b64"), chkOK);
    EXPECT_DOUBLE_EQ(expiry_, kExpiredExpiryDay + 14.0 / 24);

    SetTimeZone("EST5"); // five hours west
    EXPECT_EQ(Renew("full-sha1-1024.pem", "holder.b64"), chkOK);
    EXPECT_DOUBLE_EQ(expiry_, kHolderExpiryDay + 7.0 / 24);

    SetTimeZone("UTC+13"); // thirteen hours west: the day before
    EXPECT_EQ(Renew("full-sha1-1024.pem", "holder-expired.b64"), chkOK);
    EXPECT_DOUBLE_EQ(expiry_, kExpiredExpiryDay - 1 + 23.0 / 24);
}

TEST_F(Renewal, ExpiryConversionLimits)
{
    auto at = [](uint32_t year, uint32_t month, uint32_t day, uint32_t hour) {
        Q::CASN1Time time;
        time.year = year;
        time.month = month;
        time.day = day;
        time.hour = hour;
        time.offsetMinutes = 600; // the written offset takes no part
        return ExpiryToLocalDate(time);
    };
    SetTimeZone("UTC0");
    EXPECT_DOUBLE_EQ(at(1899, 12, 30, 0), 0.0);
    EXPECT_DOUBLE_EQ(at(1899, 12, 29, 6), -1.25); // the fraction counts forward
    EXPECT_DOUBLE_EQ(at(1900, 1, 1, 12), 2.5);
    // Local time is reckoned from 1601 on.
    EXPECT_DOUBLE_EQ(at(1601, 1, 1, 0), -109205.0);
    EXPECT_DOUBLE_EQ(at(1600, 12, 31, 23), 0.0);
    EXPECT_DOUBLE_EQ(at(99, 12, 31, 23), 0.0);
    SetTimeZone("UTC1");
    EXPECT_DOUBLE_EQ(at(1601, 1, 1, 0), 0.0); // local time falls before it
    SetTimeZone("UTC-2");
    EXPECT_DOUBLE_EQ(at(1600, 12, 31, 23),
                     0.0); // so does the UTC time, though local time would not
    EXPECT_DOUBLE_EQ(at(9999, 12, 31, 21), 2958465.0 + 23.0 / 24);
    EXPECT_DOUBLE_EQ(at(9999, 12, 31, 22), 0.0); // local time falls after the last date
}
