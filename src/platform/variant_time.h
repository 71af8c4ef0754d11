// Automation dates (DATE) and their conversions to and from SYSTEMTIME, and
// the turn of a UTC time into local time.
//
// A DATE counts days from 1899-12-30 00:00; the fraction is the time of day.
// Before that day the fraction still counts the time of day forward from
// midnight, with the sign of the whole value: -1.25 is 1899-12-29 06:00.
// Dates run from 0100-01-01 to 9999-12-31.
#pragma once

#include "platform/system_time.h"
#include "velmora/types.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// Milliseconds and weekday are ignored. The month must be 1 to 12 and the
// day 1 to 31; a day past the end of its month runs on into the next month
// (February 30 is March 1 or 2). Hour, minute and second must be in range.
// False, with *date unchanged, when the fields are out of range or the date
// falls outside the years 100 to 9999.
[[nodiscard]] bool SystemTimeToVariantTime(const SYSTEMTIME& time, DATE* date) noexcept;

// The time rounded to the nearest second (milliseconds 0, weekday set).
// False, with *time unchanged, for a date outside the years 100 to 9999 or
// one that is not a number.
[[nodiscard]] bool VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) noexcept;

// Local wall-clock time of a UTC time, by the local time zone's offset in
// force now (from the process's time-zone settings, TZ included), not the
// offset in force on that date. False, with *local unchanged, when a field
// is out of range or the result leaves the years 1601 to 30827.
[[nodiscard]] bool UtcToLocalSystemTime(const SYSTEMTIME& utc, SYSTEMTIME* local) noexcept;

// The local time zone's offset from UTC in force now, in seconds.
int64_t CurrentUtcOffsetSeconds() noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
