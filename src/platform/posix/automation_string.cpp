// Automation strings: see automation_string.h and include/velmora/exports.h.
#include "platform/automation_string.h"

#include "platform/secure_zero.h"
#include "velmora/exports.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// This is the size of the byte-length prefix stored just before the first unit.
constexpr std::size_t kHeader = sizeof(uint32_t);

uint8_t* AllocationOf(BSTR text) noexcept { return reinterpret_cast<uint8_t*>(text) - kHeader; }

// Reads the prefix that SysAllocStringLen wrote, so text must come from that function.
uint32_t ByteLength(BSTR text) noexcept
{
    uint32_t bytes = 0;
    std::memcpy(&bytes, AllocationOf(text), sizeof bytes);
    return bytes;
}

} // namespace

extern "C" {

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // The cap keeps the byte length within 32 bits: 0x7FFFFFF0 units times 2 bytes is 0xFFFFFFE0.
    if (length > Platform::kMaxAutomationStringUnits)
        return nullptr;
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    auto* block = static_cast<uint8_t*>(std::malloc(kHeader + bytes + sizeof(OLECHAR)));
    if (block == nullptr)
        return nullptr;
    const auto byteLength = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byteLength, sizeof byteLength);
    auto* units = reinterpret_cast<OLECHAR*>(block + kHeader);
    // When text is null, the result is length zero units rather than an empty string.
    if (text != nullptr)
        std::memcpy(units, text, bytes);
    else
        std::memset(units, 0, bytes);
    // The extra unit allocated above holds the terminator. It is not counted in the stored byte
    // length.
    units[length] = 0;
    return units;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (text == nullptr)
        return nullptr;
    std::size_t length = 0;
    // Stops counting at the cap instead of walking an unbounded string; longer text yields null.
    while (text[length] != 0) {
        if (length == Platform::kMaxAutomationStringUnits)
            return nullptr;
        ++length;
    }
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

// The unit count comes from the stored byte length, so embedded zero units are counted. For
// example, a stored 10 gives 5.
UINT SysStringLen(BSTR text) { return text == nullptr ? 0 : ByteLength(text) / 2; }

void SysFreeString(BSTR text)
{
    if (text == nullptr)
        return;
    uint8_t* block = AllocationOf(text);
    // Wipes the same header + bytes + terminator span that was allocated at 702, then frees it.
    Platform::SecureZero(block, kHeader + ByteLength(text) + sizeof(OLECHAR));
    std::free(block);
}

} // extern "C"

} // namespace Kestrav::Platform::Security::Crypto::Velmora
