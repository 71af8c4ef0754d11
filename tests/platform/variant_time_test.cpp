// Automation dates and the turn of UTC into local time.
#include "platform/variant_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace Kestrav::Platform::Security::Crypto::Velmora;
using Platform::SYSTEMTIME;

namespace {
// Milliseconds and day of week are left zero; the conversion back to a SYSTEMTIME computes the
// weekday itself.
SYSTEMTIME Time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    return t;
}
} // namespace

TEST(VariantTime, BothDirections)
{
    // Day 0 is 1899-12-30, a Saturday (weekday 6, with Sunday as 0), so 1900-01-01 is 2.0. At
    // -1.25 the whole part steps back one day to 12-29 while the .25 still counts forward from
    // midnight, giving 06:00. The cases cover the range's ends, year 100 and 9999-12-31 23:59:59.
    struct SCase {
        SYSTEMTIME time;
        DATE date;
        uint16_t weekday;
    } const cases[] = {
        {Time(1899, 12, 30), 0.0, 6},
        {Time(1899, 12, 30, 12), 0.5, 6},
        {Time(1899, 12, 29, 6), -1.25, 5}, // before day 0 the fraction counts forward
        {Time(1900, 1, 1), 2.0, 1},
        {Time(2000, 2, 29, 18), 36585.75, 2},
        {Time(100, 1, 1), -657434.0, 5},
        {Time(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400.0, 5},
    };
    for (const SCase& c : cases) {
        DATE date = 99;
        ASSERT_TRUE(Platform::SystemTimeToVariantTime(c.time, &date)) << c.date;
        EXPECT_DOUBLE_EQ(date, c.date);
        SYSTEMTIME back{};
        ASSERT_TRUE(Platform::VariantTimeToSystemTime(c.date, &back)) << c.date;
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wDayOfWeek, c.weekday);
    }
}

TEST(VariantTime, RollsDaysOverAndRefusesWhatIsOutOfRange)
{
    DATE date = 0;
    // February 30 is accepted and rolls over: 2023's February has 28 days, so day 30 is March 2.
    ASSERT_TRUE(Platform::SystemTimeToVariantTime(Time(2023, 2, 30), &date));
    SYSTEMTIME back{};
    ASSERT_TRUE(Platform::VariantTimeToSystemTime(date, &back));
    EXPECT_EQ(back.wMonth, 3);
    EXPECT_EQ(back.wDay, 2);

    // Refused: years before 100 or after 9999, day 32, months 13 and 0, day 0 and hour 24, each
    // leaving the output untouched. Day 30 of February rolls over above, but day 32 is refused.
    for (const SYSTEMTIME& bad :
         {Time(99, 12, 31), Time(10000, 1, 1), Time(9999, 12, 32), Time(2020, 13, 1),
          Time(2020, 0, 1), Time(2020, 1, 0), Time(2020, 1, 1, 24)}) {
        DATE untouched = 42;
        EXPECT_FALSE(Platform::SystemTimeToVariantTime(bad, &untouched));
        EXPECT_EQ(untouched, 42);
    }
    SYSTEMTIME untouched = Time(1, 1, 1);
    // Refused: one day before year 100, one day after 9999-12-31, NaN, and 2958465.9999999, whose
    // fraction is 86399.991 seconds and rounds to 86400, past the last second.
    for (DATE bad : {-657435.0, 2958466.0, 2958465.9999999, std::nan("")})
        EXPECT_FALSE(Platform::VariantTimeToSystemTime(bad, &untouched)) << bad;
    EXPECT_EQ(untouched.wYear, 1);
    // Rounded to the nearest second.
    ASSERT_TRUE(Platform::VariantTimeToSystemTime(0.5 + 0.4 / 86400.0, &back));
    EXPECT_EQ(back.wSecond, 0);
    ASSERT_TRUE(Platform::VariantTimeToSystemTime(0.5 + 0.6 / 86400.0, &back));
    EXPECT_EQ(back.wSecond, 1);
}

TEST(VariantTime, LocalTimeUsesTheOffsetInForceNow)
{
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    // A zone without daylight saving: the offset is +05:30 whatever the date.
    setenv("TZ", "IST-5:30", 1);
    SYSTEMTIME local{};
    ASSERT_TRUE(Platform::UtcToLocalSystemTime(Time(2030, 12, 31, 20, 0, 0), &local));
    EXPECT_EQ(local.wYear, 2031);
    EXPECT_EQ(local.wDay, 1);
    EXPECT_EQ(local.wHour, 1);
    EXPECT_EQ(local.wMinute, 30);
    EXPECT_EQ(Platform::CurrentUtcOffsetSeconds(), 5 * 3600 + 1800);

    // A zone with daylight saving: the offset of today is applied to a date
    // in the other season too.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // The offset in force now is 3600 in winter or 7200 in summer for this zone.
    // UtcToLocalSystemTime applies that one offset to both the January and the July date.
    const int64_t now = Platform::CurrentUtcOffsetSeconds();
    ASSERT_TRUE(now == 3600 || now == 7200);
    ASSERT_TRUE(Platform::UtcToLocalSystemTime(Time(2030, 1, 15, 12), &local));
    EXPECT_EQ(local.wHour, 12 + now / 3600);
    ASSERT_TRUE(Platform::UtcToLocalSystemTime(Time(2030, 7, 15, 12), &local));
    EXPECT_EQ(local.wHour, 12 + now / 3600);

    // Restores TZ, then calls tzset so the C library's cached zone matches the environment again.
    saved ? setenv("TZ", previous.c_str(), 1) : unsetenv("TZ");
    tzset();
}
