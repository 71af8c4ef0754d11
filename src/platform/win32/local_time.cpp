// The local time zone's offset now, from the Windows time-zone settings.
#include "platform/variant_time.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

int64_t CurrentUtcOffsetSeconds() noexcept
{
    TIME_ZONE_INFORMATION zone{};
    const DWORD which = GetTimeZoneInformation(&zone);
    // The bias is minutes to add to local time to get UTC.
    LONG bias = zone.Bias;
    if (which == TIME_ZONE_ID_DAYLIGHT)
        bias += zone.DaylightBias;
    else if (which == TIME_ZONE_ID_STANDARD)
        bias += zone.StandardBias;
    else if (which == TIME_ZONE_ID_INVALID)
        return 0;
    return -static_cast<int64_t>(bias) * 60;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
