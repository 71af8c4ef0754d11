// The local time zone's offset now, from the C library's time-zone settings.
#include "platform/variant_time.h"

#include <ctime>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

int64_t CurrentUtcOffsetSeconds() noexcept
{
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return local.tm_gmtoff;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
