// Automation dates: see variant_time.h.
#include "platform/variant_time.h"

#include <cmath>
#include <ctime>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

// A day of 86400 seconds, with no leap seconds: every conversion below counts time in whole
// seconds from 1970-01-01 00:00.
constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) noexcept
{
    // Counting years from March makes February 29 the last day of its year, so the month table
    // needs no leap-year case. The era is a floor division by 400 (years below zero subtract 399
    // first). 146097 is the number of days in 400 Gregorian years, and 719468 the days from
    // 0000-03-01 to 1970-01-01.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct SCivil {
    int64_t year;
    int64_t month;
    int64_t day;
};

// The inverse of DaysFromCivil, using the same March-based year and 400-year eras. A month of
// January or February belongs to the following calendar year, hence the +1.
SCivil CivilFromDays(int64_t days) noexcept
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Day 0 of an automation date, in days since 1970; it is computed once, at static initialisation.
const int64_t kDateEpoch = DaysFromCivil(1899, 12, 30);

// Seconds since 1970 of a checked time; false when a field is out of range.
bool ToUnixSeconds(const SYSTEMTIME& time, int64_t& seconds) noexcept
{
    if (time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 || time.wDay > 31 || time.wHour > 23 ||
        time.wMinute > 59 || time.wSecond > 59)
        return false;
    // The day is added to the first of the month rather than passed to DaysFromCivil, so a day
    // past the month's end runs on: 2001-02-30 is February 1 plus 29 days, which is March 2. The
    // year is not checked here; InYears does that later.
    seconds = DaysFromCivil(time.wYear, time.wMonth, 1) * kSecondsPerDay +
        (time.wDay - 1) * kSecondsPerDay + time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
    return true;
}

SYSTEMTIME FromUnixSeconds(int64_t seconds) noexcept
{
    // Floor division, so a negative time keeps its time of day positive: -1 second gives day -1
    // with 86399 seconds left, which is 1969-12-31 23:59:59.
    int64_t days = seconds / kSecondsPerDay;
    int64_t rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        days -= 1;
    }
    const SCivil civil = CivilFromDays(days);
    SYSTEMTIME time{};
    time.wYear = static_cast<uint16_t>(civil.year);
    time.wMonth = static_cast<uint16_t>(civil.month);
    time.wDay = static_cast<uint16_t>(civil.day);
    // 1970-01-01 was a Thursday.
    time.wDayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);
    time.wHour = static_cast<uint16_t>(rest / 3600);
    time.wMinute = static_cast<uint16_t>(rest / 60 % 60);
    time.wSecond = static_cast<uint16_t>(rest % 60);
    return time;
}

// A half-open range, from January 1 of first up to January 1 of the year after last.
bool InYears(int64_t seconds, int64_t first, int64_t last) noexcept
{
    return seconds >= DaysFromCivil(first, 1, 1) * kSecondsPerDay &&
        seconds < DaysFromCivil(last + 1, 1, 1) * kSecondsPerDay;
}

} // namespace

bool SystemTimeToVariantTime(const SYSTEMTIME& time, DATE* date) noexcept
{
    int64_t seconds = 0;
    if (!ToUnixSeconds(time, seconds) || !InYears(seconds, 100, 9999))
        return false;
    int64_t days = seconds / kSecondsPerDay;
    int64_t rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        days -= 1;
    }
    const int64_t dateDay = days - kDateEpoch;
    const double fraction = static_cast<double>(rest) / static_cast<double>(kSecondsPerDay);
    *date = dateDay >= 0 ? static_cast<double>(dateDay) + fraction
                         : static_cast<double>(dateDay) - fraction;
    return true;
}

bool VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) noexcept
{
    // 0100-01-01 is day -657434; 9999-12-31 is day 2958465.
    if (!(date > -657435.0 && date < 2958466.0))
        return false;
    const double whole = std::trunc(date);
    const double fraction = std::fabs(date - whole);
    int64_t days = static_cast<int64_t>(whole) + kDateEpoch;
    // Rounding can give 86400 seconds. The total then rolls into the next day, and FromUnixSeconds
    // normalises it.
    auto seconds =
        static_cast<int64_t>(std::llround(fraction * static_cast<double>(kSecondsPerDay)));
    const int64_t total = days * kSecondsPerDay + seconds;
    if (!InYears(total, 100, 9999))
        return false;
    *time = FromUnixSeconds(total);
    return true;
}

bool UtcToLocalSystemTime(const SYSTEMTIME& utc, SYSTEMTIME* local) noexcept
{
    int64_t seconds = 0;
    if (!ToUnixSeconds(utc, seconds))
        return false;
    seconds += CurrentUtcOffsetSeconds();
    if (!InYears(seconds, 1601, 30827))
        return false;
    SYSTEMTIME result = FromUnixSeconds(seconds);
    // The arithmetic is done in whole seconds, so the milliseconds are carried over separately.
    result.wMilliseconds = utc.wMilliseconds;
    *local = result;
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
