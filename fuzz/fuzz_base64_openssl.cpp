// DecodeBase64 and EncodeBase64 against libcrypto's EVP_DecodeBlock and
// EVP_EncodeBlock.
//
// Each input byte becomes a character of the decoder's classes: most an
// alphabet character, some '=', some white space (space, TAB, LF, VT, FF,
// CR). EVP_DecodeBlock reads one line of whole groups and takes '=' as zero
// bits, so it is given the text with the white space removed, and its answer
// counts where both define one: text whose symbols come in groups of four
// with "=" or "==" only at the end of the last group. There the two must
// give the same bytes (libcrypto's padding bytes dropped); every other text
// must be refused by DecodeBase64 with its output untouched.
// The input's raw bytes also go through both encoders, which must agree.
#include "fuzz_support.h"

#include <openssl/evp.h>

using namespace VelmoraFuzz;

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kSpace[] = " \t\n\v\f\r";

char Symbol(uint8_t b)
{
    if (b < 200)
        return kAlphabet[b % 64];
    if (b < 230)
        return '=';
    return kSpace[b % 6];
}

// Groups of four, pads only as "x=" or "==" closing the last group.
bool WellPadded(const std::string& symbols, size_t& pads)
{
    pads = 0;
    if (symbols.size() % 4 != 0)
        return false;
    const size_t first = symbols.find('=');
    if (first == std::string::npos)
        return true;
    pads = symbols.size() - first;
    // At most two, and every character from the first pad on is a pad.
    return pads <= 2 && symbols.find_first_not_of('=', first) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    std::string text(size, ' ');
    for (size_t i = 0; i < size; ++i)
        text[i] = Symbol(data[i]);
    std::string symbols;
    for (char c : text)
        if (std::strchr(kSpace, c) == nullptr)
            symbols += c;

    const Q::CBuffer sentinel("sentinel", 8);
    Q::CBuffer decoded = sentinel;
    const bool ok = Q::DecodeBase64(decoded, text.c_str());

    size_t pads = 0;
    if (!WellPadded(symbols, pads)) {
        Check(!ok, "DecodeBase64 refuses text that is not whole, well-padded groups");
        Check(decoded.GetData() == sentinel.GetData(), "a refused text leaves the output alone");
    } else {
        std::string expected(symbols.size() / 4 * 3 + 1, '\0');
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                      reinterpret_cast<const unsigned char*>(symbols.data()),
                                      static_cast<int>(symbols.size()));
        Check(n >= 0 && static_cast<size_t>(n) == symbols.size() / 4 * 3,
              "libcrypto decodes whole groups");
        expected.resize(static_cast<size_t>(n) - pads);
        Check(ok, "DecodeBase64 accepts what libcrypto decodes");
        Check(String(decoded) == expected, "DecodeBase64 gives libcrypto's bytes");
    }

    // Encoding without line breaks: the same text as libcrypto's.
    Q::CBuffer encoded;
    Q::EncodeBase64(encoded, data, static_cast<uint32_t>(size), 0);
    std::string reference((size + 2) / 3 * 4 + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(reference.data()), data,
                                       static_cast<int>(size));
    reference.resize(static_cast<size_t>(length));
    Check(std::string(encoded.GetString()) == reference, "EncodeBase64 gives libcrypto's text");
    return 0;
}
