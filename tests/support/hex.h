// Hex in the tests: bytes from hex digits, and hex digits from bytes.
//
//   EXPECT_EQ(Of(digest), Hex("d41d8cd9 8f00b204 e9800998 ecf8427e"));
//   EXPECT_EQ(ToHex(bytes), "00ff");
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VelmoraTest {

using Bytes = std::vector<uint8_t>;

// The value of one hex digit of either case; -1 for any other character.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex digits of either case to bytes, white space between them skipped. Any
// other character, or an odd number of digits, fails the calling test.
inline Bytes Hex(std::string_view hex)
{
    Bytes out;
    int high = -1;
    for (const char c : hex) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
            continue;
        const int v = HexDigitValue(c);
        if (v < 0) {
            ADD_FAILURE() << "not a hex digit: '" << c << "' in \"" << hex << "\"";
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    EXPECT_LT(high, 0) << "odd number of hex digits in \"" << hex << "\"";
    return out;
}

// Bytes as lower-case hex digits, two a byte, nothing between them.
inline std::string ToHex(const void* bytes, std::size_t n)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(bytes);
    std::string out;
    out.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        out.push_back(kDigits[p[k] >> 4]);
        out.push_back(kDigits[p[k] & 15]);
    }
    return out;
}

inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

} // namespace VelmoraTest
