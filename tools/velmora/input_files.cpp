// See input_files.h.
#include "input_files.h"

#include "args.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace velmora_cli {

namespace {
// Standard Base64 alphabet: a 6-bit value from 0 to 63 indexes the character written for it, so
// Base64Encode picks each output character by table lookup.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: gives the 6-bit value of a Base64 character, or -1 for anything else,
// including the '=' padding, which Base64Decode handles before calling this.
int DecodeChar(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Removes white space anywhere in the text, not only at the ends, so line-wrapped Base64 becomes
// one unbroken run.
std::string StripSpace(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!IsSpace(c))
            out.push_back(c);
    }
    return out;
}
} // namespace

std::string ReadFileOrStdin(const std::string& path)
{
    // "-" reads standard input to its end; the stream is not switched to binary mode here.
    if (path == "-") {
        return std::string(std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>());
    }
    // Binary mode keeps DER bytes unchanged on platforms that translate line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno still holds the reason the open failed, so the message says why, e.g. that no such
        // file exists.
        throw UsageError("cannot read " + path + ": " + std::strerror(errno));
    }
    std::ostringstream content;
    content << in.rdbuf();
    // Only bad() is tested, because reaching end of file is the normal way the copy ends.
    if (in.bad()) {
        throw UsageError("cannot read " + path);
    }
    return content.str();
}

std::string Base64Encode(const std::string& bytes)
{
    std::string out;
    // Each 3 input bytes, and a final 1 or 2, become 4 characters: for 5 bytes this reserves
    // (5+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
            static_cast<unsigned char>(bytes[i + 1]) << 8 |
            static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes remain. For "M" (0x4D), v = 0x4D0000 gives 'T', 'Q', '=', '='. Two
    // remaining bytes leave a single '='.
    if (std::size_t rest = bytes.size() - i; rest != 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool Base64Decode(const std::string& text, std::string& out)
{
    const std::string compact = StripSpace(text);
    // Once white space is removed, the text must be whole groups of four: "QQ=" is refused, and an
    // empty text succeeds with nothing decoded.
    if (compact.size() % 4 != 0)
        return false;
    std::string result;
    result.reserve(compact.size() / 4 * 3);
    for (std::size_t i = 0; i < compact.size(); i += 4) {
        const bool last = i + 4 == compact.size();
        int pad = 0;
        unsigned v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = compact[i + j];
            // '=' counts only in the last group, in its third or fourth place. Anywhere else it
            // falls through to DecodeChar, which refuses it. Each pad still shifts v, so the real
            // bytes land where they would with data.
            if (c == '=' && last && j >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            int d = DecodeChar(c);
            // pad != 0 refuses a data character after '=', as in "QQ=Q".
            if (d < 0 || pad != 0)
                return false;
            v = v << 6 | static_cast<unsigned>(d);
        }
        // Trace "QQ==": v = 16<<18 | 16<<12 = 0x410000, so the byte 0x41 is kept, and pad 2 drops
        // the other two.
        result += static_cast<char>(v >> 16);
        if (pad < 2)
            result += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1)
            result += static_cast<char>(v & 0xFF);
    }
    // out is written only on success, so after a failure the caller's string keeps its earlier
    // content.
    out = std::move(result);
    return true;
}

const char* InputFormName(InputForm form)
{
    switch (form) {
    case InputForm::pem: return "PEM";
    case InputForm::der: return "DER";
    case InputForm::base64: return "Base64";
    }
    return "?";
}

std::string ToBareBase64(const std::string& content, const std::string& what, InputForm* formOut)
{
    std::string bytes;
    // PEM is tried first. The body runs from the line after the first BEGIN line to the first END
    // line after it; the label is not checked.
    if (auto begin = content.find("-----BEGIN "); begin != std::string::npos) {
        auto bodyStart = content.find('\n', begin);
        auto end = content.find("-----END ", begin);
        // An END line missing, or starting before the BEGIN line ends, leaves no body.
        if (bodyStart == std::string::npos || end == std::string::npos || end < bodyStart) {
            throw UsageError(what + ": PEM armour without a matching END line");
        }
        std::string body = StripSpace(content.substr(bodyStart + 1, end - bodyStart - 1));
        // The body must decode to at least one byte, yet the Base64 text itself, not the decoded
        // bytes, is what is returned.
        if (!Base64Decode(body, bytes) || bytes.empty()) {
            throw UsageError(what + ": the PEM body is not Base64");
        }
        if (formOut)
            *formOut = InputForm::pem;
        return body;
    }
    std::string compact = StripSpace(content);
    // Base64 is tried before DER, so content that happens to be valid Base64 text is taken as
    // Base64.
    if (!compact.empty() && Base64Decode(compact, bytes)) {
        if (formOut)
            *formOut = InputForm::base64;
        return compact;
    }
    // DER: one SEQUENCE, which is what requests, certificates and keys are.
    if (!content.empty() && static_cast<unsigned char>(content[0]) == 0x30) {
        if (formOut)
            *formOut = InputForm::der;
        // DER is recognised only by a first byte of 0x30, the SEQUENCE tag. The raw bytes are
        // encoded so that every form leaves as bare Base64 text.
        return Base64Encode(content);
    }
    throw UsageError(what + ": expected PEM, DER or Base64");
}

std::string ValueOrFile(const ParsedArgs& args, const std::string& valueOption,
                        const std::string& fileOption, const std::string& what, bool anyBinary)
{
    // Giving both options is a usage error, even when they hold the same value.
    if (args.Has(valueOption) && args.Has(fileOption)) {
        throw UsageError("give the " + what + " either with --" + valueOption + " or with --" +
                         fileOption);
    }
    if (args.Has(fileOption)) {
        const std::string file = args.Get(fileOption);
        std::string content = ReadFileOrStdin(file);
        std::string bytes;
        // With anyBinary, content that has no BEGIN line and fails Base64Decode is the value
        // itself, e.g. a raw signature. It is encoded directly, bypassing ToBareBase64's checks.
        // Empty content still goes to ToBareBase64, which refuses it.
        if (anyBinary && !content.empty() && content.find("-----BEGIN ") == std::string::npos &&
            !Base64Decode(content, bytes)) {
            return Base64Encode(content);
        }
        return ToBareBase64(content, what);
    }
    if (!args.Has(valueOption)) {
        throw UsageError("missing the " + what + " (--" + valueOption + " or --" + fileOption +
                         ")");
    }
    // A value given directly is returned as typed, without any Base64 check.
    return args.Get(valueOption);
}

} // namespace velmora_cli
