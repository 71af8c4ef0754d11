// Text at the boundary: see boundary_text.h.
#include "component/boundary_text.h"

#include "platform/automation_string.h"
#include "platform/narrow_text.h"
#include "velmora/exports.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

CBuffer NarrowText(BSTR text)
{
    const std::size_t units = SysStringLen(text);
    // The first call, with no buffer, only measures the narrow length; the second call writes into
    // a buffer of that size.
    const std::size_t bytes = Platform::WideToNarrow(text, units, nullptr);
    // NewString takes a uint32_t count, so a length of UINT32_MAX or more is refused as exhausted
    // memory.
    if (bytes >= UINT32_MAX)
        throw std::bad_alloc();
    CBuffer narrow = CBuffer::NewString(static_cast<uint32_t>(bytes));
    if (bytes != 0)
        Platform::WideToNarrow(text, units, reinterpret_cast<char*>(narrow.GetMutableData()));
    return narrow;
}

BSTR NewAutomationString(const char* text)
{
    // A null pointer converts as the empty text.
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    const std::size_t units = Platform::NarrowToWide(text, length, nullptr);
    if (units > Platform::kMaxAutomationStringUnits)
        throw std::bad_alloc();
    // With a null source the call only allocates room for units characters plus the terminator;
    // the second conversion fills them.
    BSTR wide = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (wide == nullptr)
        throw std::bad_alloc();
    Platform::NarrowToWide(text, length, wide);
    return wide;
}

BSTR NewAutomationString(const CBuffer& text) { return NewAutomationString(text.GetString()); }

} // namespace Kestrav::Platform::Security::Crypto::Velmora
