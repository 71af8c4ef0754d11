// See puk_generation.h.
#include "pukhelper/puk_generation.h"

#include "runtime/error_report.h"
#include "runtime/global_rg.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora {

HRESULT GeneratePuk(int32_t digits, Quillet::CBuffer& out)
{
    // A negative count is answered like an oversized one, with E_OUTOFMEMORY and no error record.
    if (digits < 0) {
        return E_OUTOFMEMORY;
    }
    // Counted in 64 bits: the byte count must not wrap.
    const uint64_t byteCount = 4 * static_cast<uint64_t>(digits);
    // Four random bytes per digit: 1,073,741,824 digits would need 4,294,967,296 bytes, one more
    // than a uint32_t holds, so that count is refused.
    if (byteCount > std::numeric_limits<uint32_t>::max()) {
        return E_OUTOFMEMORY;
    }
    const auto count = static_cast<uint32_t>(digits);

    Quillet::CBuffer random(static_cast<uint32_t>(byteCount));
    Quillet::CBuffer text = Quillet::CBuffer::NewString(count);
    // Zero digits draw nothing from the generator and give the empty text.
    if (count != 0) {
        uint8_t* bytes = random.GetMutableData();
        if (!GlobalRandom().GetBytes(bytes, static_cast<uint32_t>(byteCount))) {
            return ReportPukAdminHelperError(HelperRandomSourceUnavailable.text,
                                             HelperRandomSourceUnavailable.code);
        }
        uint8_t* chars = text.GetMutableData();
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* b = bytes + 4 * static_cast<std::size_t>(i);
            // For bytes 00 00 01 00, v is 256 and the digit is '6'.
            const uint32_t v = static_cast<uint32_t>(b[0]) << 24 |
                static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
            chars[i] = static_cast<uint8_t>('0' + v % 10);
        }
    }
    out = std::move(text);
    return S_OK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
