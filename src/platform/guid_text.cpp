// GUID text: see guid_text.h.
#include "platform/guid_text.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

// These are upper-case digits only, so FormatGuid never writes lower case.
constexpr char kDigits[] = "0123456789ABCDEF";

// Writes the low 4*digits bits of value, most significant nibble first, and returns the position
// after the last digit. For example, 0x2A with digits 4 writes "002A".
char* PutHex(char* out, uint64_t value, int digits) noexcept
{
    for (int i = digits - 1; i >= 0; --i)
        *out++ = kDigits[(value >> (4 * i)) & 0xF];
    return out;
}

int HexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads digits hex digits at text[at]; false on a non-digit.
bool ReadHex(std::string_view text, std::size_t at, int digits, uint64_t& value) noexcept
{
    uint64_t result = 0;
    for (int i = 0; i < digits; ++i) {
        // Example: "1f" gives 1, then (1 << 4) | 15 = 31. The caller has already checked the
        // length, so at + i stays inside text.
        const int digit = HexValue(text[at + static_cast<std::size_t>(i)]);
        if (digit < 0)
            return false;
        result = (result << 4) | static_cast<uint64_t>(digit);
    }
    value = result;
    return true;
}

} // namespace

// The output is 1 + 8 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 12 + 1 = 38 characters, and the 0 goes at
// index 38, the last slot of text[39].
SGuidText FormatGuid(const GUID& guid) noexcept
{
    SGuidText result{};
    char* out = result.text;
    *out++ = '{';
    out = PutHex(out, guid.Data1, 8);
    *out++ = '-';
    out = PutHex(out, guid.Data2, 4);
    *out++ = '-';
    out = PutHex(out, guid.Data3, 4);
    *out++ = '-';
    for (int i = 0; i < 8; ++i) {
        // The dash before Data4[2] splits the bytes into the fourth group (bytes 0 and 1) and the
        // last group (bytes 2 to 7).
        if (i == 2)
            *out++ = '-';
        out = PutHex(out, guid.Data4[i], 2);
    }
    *out++ = '}';
    *out = 0;
    return result;
}

bool ParseGuid(std::string_view text, GUID* guid) noexcept
{
    // The exact size check comes first. That is why every fixed index below, up to the pair at 35
    // and 36, lies inside text: ReadHex does no bounds checks of its own.
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    GUID parsed{};
    uint64_t value = 0;
    if (!ReadHex(text, 1, 8, value))
        return false;
    parsed.Data1 = static_cast<uint32_t>(value);
    if (!ReadHex(text, 10, 4, value))
        return false;
    parsed.Data2 = static_cast<uint16_t>(value);
    if (!ReadHex(text, 15, 4, value))
        return false;
    parsed.Data3 = static_cast<uint16_t>(value);
    // These are the start offsets of the eight Data4 byte pairs: 20 and 22 before the dash at 24,
    // then six pairs from 25 to 35.
    static constexpr std::size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kByteAt[i], 2, value))
            return false;
        parsed.Data4[i] = static_cast<uint8_t>(value);
    }
    *guid = parsed;
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
