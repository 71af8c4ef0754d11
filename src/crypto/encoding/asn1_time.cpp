// UTCTime and GeneralizedTime; documented in quillet/asn1_time.h.
#include "quillet/asn1_time.h"

#include <cstdio>

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

bool IsDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }

// Two decimal digits at text[pos]; the caller has checked they are digits.
uint32_t TwoDigits(const uint8_t* text, uint32_t pos) noexcept
{
    return static_cast<uint32_t>(text[pos] - '0') * 10u +
        static_cast<uint32_t>(text[pos + 1] - '0');
}

bool IsLeapYear(uint32_t year) noexcept
{
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t DaysInMonth(uint32_t year, uint32_t month) noexcept
{
    static constexpr uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year))
        return 29;
    // month must be 1 to 12. IsValid checks the month before calling this, so the index stays
    // within kDays.
    return kDays[month - 1];
}

} // namespace

bool CASN1Time::Read(const CASN1Element& element)
{
    // z is the length of the digit block before the zone character: YYMMDDhhmmss is 12 and
    // YYYYMMDDhhmmss is 14. Seconds are required and fractional seconds are not accepted.
    uint32_t z = 0;
    if (element.tag == Asn1Tag::UtcTime)
        z = 12;
    else if (element.tag == Asn1Tag::GeneralizedTime)
        z = 14;
    else
        return false;

    const uint8_t* text = element.content.GetData();
    const uint32_t n = element.content.GetLength();
    // At least one byte after the digits is needed for the zone. This also keeps text[z] inside
    // the content.
    if (n <= z)
        return false;
    const uint8_t form = text[z];
    if (form == 'Z') {
        if (n != z + 1)
            return false;
    } else if (form == '+' || form == '-') {
        // A sign followed by hhmm: 12 digits plus "+0530" gives 17 bytes.
        if (n != z + 5)
            return false;
    } else {
        return false;
    }
    // Every byte other than the zone character at z must be a digit, which is what lets TwoDigits
    // skip its own check.
    for (uint32_t i = 0; i < n; ++i) {
        if (i != z && !IsDigit(text[i]))
            return false;
    }

    CASN1Time parsed;
    uint32_t pos = 0;
    if (z == 12) {
        const uint32_t yy = TwoDigits(text, 0);
        // Two-digit years 00 to 49 mean 2000 to 2049, and 50 to 99 mean 1950 to 1999. So "49" is
        // 2049 and "50" is 1950.
        parsed.year = yy < 50 ? 2000 + yy : 1900 + yy;
        pos = 2;
    } else {
        parsed.year = TwoDigits(text, 0) * 100u + TwoDigits(text, 2);
        pos = 4;
    }
    parsed.month = TwoDigits(text, pos);
    parsed.day = TwoDigits(text, pos + 2);
    parsed.hour = TwoDigits(text, pos + 4);
    parsed.minute = TwoDigits(text, pos + 6);
    parsed.second = TwoDigits(text, pos + 8);
    parsed.offsetMinutes = 0;
    if (form != 'Z') {
        // For example, "-0530" gives 5 * 60 + 30 = 330, stored as -330.
        const auto magnitude =
            static_cast<int32_t>(TwoDigits(text, z + 1) * 60u + TwoDigits(text, z + 3));
        parsed.offsetMinutes = form == '+' ? magnitude : -magnitude;
    }
    // Ranges are checked after conversion, and *this is overwritten only on success, so a failed
    // Read leaves the object as it was.
    if (!parsed.IsValid())
        return false;
    *this = parsed;
    return true;
}

bool CASN1Time::IsValid() const noexcept
{
    if (year < 1)
        return false;
    if (month < 1 || month > 12)
        return false;
    if (day < 1 || day > DaysInMonth(year, month))
        return false;
    if (hour >= 24 || minute >= 60 || second >= 60)
        return false;
    return offsetMinutes >= -720 && offsetMinutes <= 720;
}

CASN1Element CASN1Time::Write(uint8_t tag) const
{
    // A zero offset is written as 'Z'. Any other offset is written as a sign and hhmm, so -330
    // becomes "-0530".
    char suffix[16] = "Z";
    if (offsetMinutes != 0) {
        // Widened so that the magnitude of the most negative offset fits.
        const int64_t offset = offsetMinutes;
        const auto magnitude = static_cast<uint64_t>(offset < 0 ? -offset : offset);
        std::snprintf(suffix, sizeof suffix, "%c%02llu%02llu", offset < 0 ? '-' : '+',
                      static_cast<unsigned long long>(magnitude / 60),
                      static_cast<unsigned long long>(magnitude % 60));
    }
    // Room for ten-digit fields of any 32-bit value, so nothing is cut.
    char text[96];
    int length = 0;
    if (tag == Asn1Tag::GeneralizedTime) {
        length = std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u%s", year, month, day,
                               hour, minute, second, suffix);
    } else {
        // Any tag other than GeneralizedTime is written as UTCTime, keeping only the last two
        // digits of the year, so 2049 becomes "49".
        tag = Asn1Tag::UtcTime;
        length = std::snprintf(text, sizeof text, "%02u%02u%02u%02u%02u%02u%s", year % 100, month,
                               day, hour, minute, second, suffix);
    }
    return CASN1Element(tag, text, static_cast<uint32_t>(length));
}

CASN1Element CASN1Time::Write() const
{
    // These are exactly the years Read gives to two-digit UTCTime, so a time written here reads
    // back with the same year.
    const bool utc = year >= 1950 && year <= 2049;
    return Write(utc ? Asn1Tag::UtcTime : Asn1Tag::GeneralizedTime);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
