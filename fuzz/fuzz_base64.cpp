// Fuzzes DecodeBase64 against a plain reference decoder, and EncodeBase64
// through a round trip. Any disagreement aborts.
#include "quillet/base64.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace Kestrav::Platform::Security::Crypto::Quillet;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

int Value(char c)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = c != 0 ? std::strchr(alphabet, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - alphabet) : -1;
}

// The decoding rules stated directly: drop white space, then every group of
// four is four symbols, except that the last may end in "=" or "==".
bool ReferenceDecode(const std::string& text, std::string& out)
{
    std::string symbols;
    for (char c : text) {
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            continue;
        if (c != '=' && Value(c) < 0)
            return false;
        symbols.push_back(c);
    }
    if (symbols.size() % 4 != 0)
        return false;
    std::string bytes;
    for (size_t g = 0; g < symbols.size(); g += 4) {
        const std::string group = symbols.substr(g, 4);
        const bool last = g + 4 == symbols.size();
        size_t pads = 0;
        if (group[3] == '=')
            pads = group[2] == '=' ? 2 : 1;
        for (size_t k = 0; k < 4 - pads; ++k) {
            if (group[k] == '=')
                return false;
        }
        if (pads != 0 && !last)
            return false;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            v = (v << 6) | static_cast<uint32_t>(k < 4 - pads ? Value(group[k]) : 0);
        bytes.push_back(static_cast<char>(v >> 16));
        if (pads < 2)
            bytes.push_back(static_cast<char>(v >> 8));
        if (pads < 1)
            bytes.push_back(static_cast<char>(v));
    }
    out = bytes;
    return true;
}

std::string Bytes(const CBuffer& buffer)
{
    return buffer.GetLength() == 0
        ? std::string()
        : std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const auto length = static_cast<uint32_t>(size);

    // The input as text: up to its first zero byte.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));

    const CBuffer sentinel("sentinel", 8);
    CBuffer decoded = sentinel;
    const bool ok = DecodeBase64(decoded, text.c_str());
    std::string expected;
    Check(ok == ReferenceDecode(text, expected));
    if (ok) {
        Check(Bytes(decoded) == expected);
        // Decoded bytes re-encode to the canonical text, which decodes back.
        CBuffer canonical;
        EncodeBase64(canonical, decoded);
        CBuffer again;
        Check(DecodeBase64(again, canonical));
        Check(again == decoded);
    } else {
        Check(decoded.GetData() == sentinel.GetData());
    }

    // The buffer overload reads the same text, bounded by the buffer.
    CBuffer viaBuffer = sentinel;
    Check(DecodeBase64(viaBuffer, CBuffer(data, length)) == ok);
    Check(viaBuffer == decoded);

    // Any bytes, any line length: the text decodes back to the bytes.
    const uint32_t lineLength = size != 0 ? data[0] % 80 : 0;
    CBuffer encoded;
    EncodeBase64(encoded, data, length, lineLength);
    Check(encoded.GetLength() == std::strlen(encoded.GetString()) + 1);
    CBuffer back;
    Check(DecodeBase64(back, encoded));
    Check(Bytes(back) == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
