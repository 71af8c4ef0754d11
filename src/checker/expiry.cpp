// The renewal expiry: see expiry.h.
#include "checker/expiry.h"

#include "platform/system_time.h"
#include "platform/variant_time.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Platform::SYSTEMTIME;

namespace {

constexpr uint16_t kFirstFileTimeYear = 1601;

bool SameFields(const SYSTEMTIME& a, const SYSTEMTIME& b) noexcept
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
        a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

} // namespace

double ExpiryToLocalDate(const Quillet::CASN1Time& notAfter)
{
    // The fields of a time that CASN1Time::Read accepted fit 16 bits (years
    // have four digits); IsValid guards a time built otherwise.
    if (!notAfter.IsValid() || notAfter.year > 9999)
        return 0.0;
    SYSTEMTIME utc{};
    utc.wYear = static_cast<uint16_t>(notAfter.year);
    utc.wMonth = static_cast<uint16_t>(notAfter.month);
    utc.wDay = static_cast<uint16_t>(notAfter.day);
    utc.wHour = static_cast<uint16_t>(notAfter.hour);
    utc.wMinute = static_cast<uint16_t>(notAfter.minute);
    utc.wSecond = static_cast<uint16_t>(notAfter.second);

    // The date counts as valid only when it converts both ways unchanged.
    DATE date = 0.0;
    SYSTEMTIME back{};
    if (!Platform::SystemTimeToVariantTime(utc, &date) ||
        !Platform::VariantTimeToSystemTime(date, &back) || !SameFields(utc, back))
        return 0.0;

    // The UTC instant is reckoned in the span of file times, 1601 on, like
    // the local time it is turned into: a notAfter before 1601 has no local
    // time even where the offset would carry it past the turn of the year.
    if (back.wYear < kFirstFileTimeYear)
        return 0.0;
    SYSTEMTIME local{};
    DATE localDate = 0.0;
    if (!Platform::UtcToLocalSystemTime(back, &local) ||
        !Platform::SystemTimeToVariantTime(local, &localDate))
        return 0.0;
    return localDate;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
