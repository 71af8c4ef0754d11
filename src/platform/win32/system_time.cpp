/*
 * Fills the library's own SYSTEMTIME record with the current UTC time, read through the Windows
 * call of the same name and copied field by field.
 */
#include "platform/system_time.h"

#include "velmora/types.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

void GetSystemTime(SYSTEMTIME* out) noexcept
{
    ::SYSTEMTIME now{};
    ::GetSystemTime(&now);
    out->wYear = now.wYear;
    out->wMonth = now.wMonth;
    out->wDayOfWeek = now.wDayOfWeek;
    out->wDay = now.wDay;
    out->wHour = now.wHour;
    out->wMinute = now.wMinute;
    out->wSecond = now.wSecond;
    out->wMilliseconds = now.wMilliseconds;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
