/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Each converter decodes a code point
 * and hands it to PutUtf8 or PutUtf16, which write it, or only count its units when the output
 * pointer is null. A lone surrogate or a malformed UTF-8 subpart is decoded as U+FFFD in the same
 * way on every pass, so a counting call and a filling call over the same input agree on the
 * length. Utf16ToUtf8String relies on this: it sizes the string with one call and fills it with a
 * second.
 */
#include "platform/utf.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by range; U+20AC is below 0x10000 and gives E2 82 AC. Callers pass only
// scalar values up to U+10FFFF, so the lead byte never overflows.
std::size_t PutUtf8(char32_t c, char* out) noexcept
{
    if (c < 0x80) {
        if (out)
            out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        if (out) {
            out[0] = static_cast<char>(0xC0 | (c >> 6));
            out[1] = static_cast<char>(0x80 | (c & 0x3F));
        }
        return 2;
    }
    if (c < 0x10000) {
        if (out) {
            out[0] = static_cast<char>(0xE0 | (c >> 12));
            out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (c & 0x3F));
        }
        return 3;
    }
    if (out) {
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return 4;
}

// From U+10000 on the value becomes a pair: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D
// then 0xDE00.
std::size_t PutUtf16(char32_t c, OLECHAR* out) noexcept
{
    if (c < 0x10000) {
        if (out)
            out[0] = static_cast<OLECHAR>(c);
        return 1;
    }
    c -= 0x10000;
    if (out) {
        out[0] = static_cast<OLECHAR>(0xD800 | (c >> 10));
        out[1] = static_cast<OLECHAR>(0xDC00 | (c & 0x3FF));
    }
    return 2;
}

// The high and low surrogate ranges; a unit in either that is not part of a proper pair is
// replaced.
bool IsHigh(OLECHAR u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(OLECHAR u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }
} // namespace

std::size_t Utf16ToUtf8(const OLECHAR* in, std::size_t n, char* out) noexcept
{
    std::size_t written = 0;
    for (std::size_t k = 0; k < n && in[k] != 0; ++k) {
        char32_t c = in[k];
        // A high surrogate joins the next unit only when that unit lies within n and is a low
        // surrogate; the extra ++k then skips the low half.
        if (IsHigh(in[k]) && k + 1 < n && IsLow(in[k + 1])) {
            c = 0x10000 + ((static_cast<char32_t>(in[k] - 0xD800) << 10) | (in[k + 1] - 0xDC00));
            ++k;
        } else if (IsHigh(in[k]) || IsLow(in[k])) {
            c = kReplacement;
        }
        written += PutUtf8(c, out ? out + written : nullptr);
    }
    return written;
}

std::size_t Utf8ToUtf16(const char* in, std::size_t n, OLECHAR* out) noexcept
{
    const auto* s = reinterpret_cast<const uint8_t*>(in);
    std::size_t written = 0;
    std::size_t k = 0;
    while (k < n && s[k] != 0) {
        const uint8_t b = s[k];
        // Anything left undecoded stays U+FFFD and consumes at least its lead byte, so the loop
        // always advances.
        char32_t c = kReplacement;
        std::size_t used = 1;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b <= 0xF4) {
            const std::size_t need = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
            char32_t value = b & (b < 0xE0 ? 0x1F : b < 0xF0 ? 0x0F : 0x07);
            // Bounds of the second byte exclude overlong forms, surrogates
            // and values beyond U+10FFFF.
            uint8_t lo = 0x80, hi = 0xBF;
            if (b == 0xE0)
                lo = 0xA0;
            if (b == 0xED)
                hi = 0x9F;
            if (b == 0xF0)
                lo = 0x90;
            if (b == 0xF4)
                hi = 0x8F;
            std::size_t got = 0;
            // Stops at the first byte outside its allowed range without consuming it. E2 82 41
            // therefore gives U+FFFD for the first two bytes, then 'A'.
            while (got < need && k + 1 + got < n) {
                const uint8_t t = s[k + 1 + got];
                const uint8_t tlo = got == 0 ? lo : 0x80;
                const uint8_t thi = got == 0 ? hi : 0xBF;
                if (t < tlo || t > thi)
                    break;
                value = (value << 6) | (t & 0x3F);
                ++got;
            }
            used = 1 + got;
            if (got == need)
                c = value;
        }
        written += PutUtf16(c, out ? out + written : nullptr);
        k += used;
    }
    return written;
}

// text must be non-null and zero-terminated; measuring it first gives both calls the same n.
std::string Utf16ToUtf8String(const OLECHAR* text)
{
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    std::string out(Utf16ToUtf8(text, length, nullptr), '\0');
    Utf16ToUtf8(text, length, out.data());
    return out;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
