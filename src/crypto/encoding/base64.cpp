// Base64, see include/quillet/base64.h.
#include "quillet/base64.h"

#include <array>
#include <cstring>
#include <new>

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Classes of the decoding table besides the symbol values 0 to 63.
constexpr uint8_t kPad = 64;
constexpr uint8_t kSkip = 65;
constexpr uint8_t kInvalid = 66;

constexpr std::array<uint8_t, 256> MakeDecodeTable()
{
    std::array<uint8_t, 256> table{};
    for (auto& entry : table)
        entry = kInvalid;
    for (uint8_t value = 0; value < 64; ++value)
        table[static_cast<uint8_t>(kAlphabet[value])] = value;
    table['='] = kPad;
    // White space of the C locale: space, TAB, LF, VT, FF, CR.
    table[' '] = kSkip;
    for (uint8_t c = 0x09; c <= 0x0D; ++c)
        table[c] = kSkip;
    return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

// Checks the text and counts the bytes it decodes to. False when malformed.
bool MeasureBase64(const uint8_t* text, std::size_t length, uint64_t& outBytes) noexcept
{
    uint64_t symbols = 0; // alphabet and pad characters taken so far
    uint64_t pads = 0;
    for (std::size_t k = 0; k < length; ++k) {
        const uint8_t cls = kDecodeTable[text[k]];
        if (cls == kSkip)
            continue;
        if (cls == kInvalid)
            return false;
        if (cls == kPad) {
            // A pad may only complete a group that already holds two symbols.
            if (symbols % 4 == 0 || symbols % 4 == 1)
                return false;
            ++pads;
        } else if (pads != 0) {
            return false;
        }
        ++symbols;
    }
    if (symbols % 4 != 0)
        return false;
    // Each group gives 3 bytes, one fewer for each pad in the last group.
    outBytes = symbols / 4 * 3 - pads;
    return true;
}

// Decodes text already checked by MeasureBase64 into the bytes it measured.
void DecodeChecked(const uint8_t* text, std::size_t length, uint8_t* out) noexcept
{
    uint32_t group = 0; // up to 4 symbols of 6 bits
    unsigned taken = 0;
    uint64_t written = 0;
    for (std::size_t k = 0; k < length; ++k) {
        const uint8_t cls = kDecodeTable[text[k]];
        if (cls >= 64)
            continue; // white space, or a pad: both end the data
        group = (group << 6) | cls;
        if (++taken == 4) {
            out[written++] = static_cast<uint8_t>(group >> 16);
            out[written++] = static_cast<uint8_t>(group >> 8);
            out[written++] = static_cast<uint8_t>(group);
            group = 0;
            taken = 0;
        }
    }
    // A padded group: 2 symbols give 1 byte, 3 give 2; the low bits of the
    // last symbol fall outside the output and are ignored.
    if (taken == 2) {
        out[written++] = static_cast<uint8_t>(group >> 4);
    } else if (taken == 3) {
        out[written++] = static_cast<uint8_t>(group >> 10);
        out[written++] = static_cast<uint8_t>(group >> 2);
    }
}

bool DecodeText(CBuffer& out, const uint8_t* text, std::size_t length)
{
    uint64_t bytes = 0;
    if (!MeasureBase64(text, length, bytes))
        return false;
    if (bytes > UINT32_MAX)
        throw std::bad_alloc();
    CBuffer decoded(static_cast<uint32_t>(bytes));
    if (bytes != 0)
        DecodeChecked(text, length, decoded.GetMutableData());
    out = static_cast<CBuffer&&>(decoded);
    return true;
}

} // namespace

void EncodeBase64(CBuffer& out, const void* bytes, uint32_t n, uint32_t lineLength)
{
    const uint64_t chars = 4 * ((static_cast<uint64_t>(n) + 2) / 3);
    const uint64_t breaks = lineLength != 0 ? (chars + lineLength - 1) / lineLength : 0;
    const uint64_t total = chars + breaks;
    // NewString adds the terminator.
    if (total >= UINT32_MAX)
        throw std::bad_alloc();
    CBuffer text = CBuffer::NewString(static_cast<uint32_t>(total));
    uint8_t* w = text.GetMutableData();
    const auto* in = static_cast<const uint8_t*>(bytes);

    uint64_t column = 0;
    auto put = [&](char c) {
        *w++ = static_cast<uint8_t>(c);
        if (lineLength != 0 && ++column == lineLength) {
            *w++ = '\n';
            column = 0;
        }
    };

    uint32_t k = 0;
    for (; n - k >= 3; k += 3) {
        const uint32_t v = (uint32_t{in[k]} << 16) | (uint32_t{in[k + 1]} << 8) | in[k + 2];
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    if (n - k == 1) {
        const uint32_t v = uint32_t{in[k]} << 16;
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put('=');
        put('=');
    } else if (n - k == 2) {
        const uint32_t v = (uint32_t{in[k]} << 16) | (uint32_t{in[k + 1]} << 8);
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put('=');
    }
    // The last line gets its LF even when it is short.
    if (column != 0)
        *w++ = '\n';
    out = static_cast<CBuffer&&>(text);
}

void EncodeBase64(CBuffer& out, const CBuffer& bytes, uint32_t lineLength)
{
    // Hold a reference: out may be the same buffer as bytes.
    const CBuffer source = bytes;
    EncodeBase64(out, source.GetData(), source.GetLength(), lineLength);
}

bool DecodeBase64(CBuffer& out, const char* text)
{
    if (text == nullptr)
        text = "";
    return DecodeText(out, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

bool DecodeBase64(CBuffer& out, const CBuffer& text)
{
    // Hold a reference: out may be the same buffer as text.
    const CBuffer source = text;
    const uint8_t* data = source.GetData();
    const uint32_t length = source.GetLength();
    const void* zero = length != 0 ? std::memchr(data, 0, length) : nullptr;
    const std::size_t textLength = zero != nullptr
        ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - data)
        : length;
    return DecodeText(out, data, textLength);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
