/*
 * Fills a SYSTEMTIME with the current UTC calendar time. It reads the real-time clock and breaks
 * it down with gmtime_r, which uses no time-zone settings and shares no static buffer.
 */
#include "platform/system_time.h"

#include <ctime>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

void GetSystemTime(SYSTEMTIME* out) noexcept
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so a tm of year 124, month 0 becomes 2024, month
    // 1.
    out->wYear = static_cast<uint16_t>(utc.tm_year + 1900);
    out->wMonth = static_cast<uint16_t>(utc.tm_mon + 1);
    out->wDayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    out->wDay = static_cast<uint16_t>(utc.tm_mday);
    out->wHour = static_cast<uint16_t>(utc.tm_hour);
    out->wMinute = static_cast<uint16_t>(utc.tm_min);
    out->wSecond = static_cast<uint16_t>(utc.tm_sec);
    // Milliseconds are truncated, not rounded: 999,999,999 ns gives 999.
    out->wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
