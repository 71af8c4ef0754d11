// The renewal expiry: see expiry.h.
#include "checker/expiry.h"

#include <cstdint>
#include <ctime>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) noexcept
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The year of a day counted from 1970-01-01.
int64_t YearFromDays(int64_t days) noexcept
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    return yearOfEra + era * 400 + (monthIndex >= 10 ? 1 : 0);
}

// The local time zone's offset from UTC in force now, in seconds.
int64_t CurrentLocalOffset() noexcept
{
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return local.tm_gmtoff;
}

bool InDateRange(int64_t year) noexcept
{
    return year >= 100 && year <= 9999;
}

} // namespace

double ExpiryToLocalDate(const Quillet::CASN1Time& notAfter)
{
    if (!InDateRange(notAfter.year))
        return 0.0;
    const int64_t utc = DaysFromCivil(notAfter.year, notAfter.month, notAfter.day) * kSecondsPerDay +
                        notAfter.hour * 3600 + notAfter.minute * 60 + notAfter.second;
    const int64_t local = utc + CurrentLocalOffset();

    int64_t days = local / kSecondsPerDay;
    int64_t seconds = local % kSecondsPerDay;
    if (seconds < 0) {
        seconds += kSecondsPerDay;
        days -= 1;
    }
    if (!InDateRange(YearFromDays(days)))
        return 0.0;

    const int64_t dateDay = days - DaysFromCivil(1899, 12, 30);
    const double fraction = static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
    return dateDay >= 0 ? static_cast<double>(dateDay) + fraction : static_cast<double>(dateDay) - fraction;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
