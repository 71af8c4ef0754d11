// The UTC clock, read as the platform's SYSTEMTIME record.
#pragma once

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// Eight unsigned 16-bit fields, 16 bytes, in this order.
struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek; // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

// The current UTC time from the system clock.
void GetSystemTime(SYSTEMTIME* out) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
