// Directory strings; documented in quillet/directory_string.h.
#include "quillet/directory_string.h"

#include "platform/narrow_text.h"
#include "platform/utf.h"

#include <cstring>
#include <new>
#include <string>

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace Platform = Velmora::Platform;
using Velmora::OLECHAR;
// UTF-16 units (char16_t, or wchar_t on Windows).
using OleUnits = std::basic_string<OLECHAR>;

namespace {

// Tags from NumericString to IA5String and from GraphicString to GeneralString count as
// single-byte text.
bool IsSingleByteStringTag(uint8_t tag) noexcept
{
    return (tag >= Asn1Tag::NumericString && tag <= Asn1Tag::Ia5String) ||
        (tag >= Asn1Tag::GraphicString && tag <= Asn1Tag::GeneralString);
}

// Text buffer of the bytes up to the first zero, plus a terminating zero.
CBuffer ZeroTerminated(const uint8_t* bytes, uint32_t n)
{
    // The content stops at the first zero byte, so bytes "ab", 0, "c" give the text "ab". Null
    // bytes give an empty text.
    const void* zero = bytes != nullptr ? std::memchr(bytes, 0, n) : nullptr;
    const uint32_t length =
        zero != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - bytes) : n;
    CBuffer text = CBuffer::NewString(length);
    if (length > 0)
        std::memcpy(text.GetMutableData(), bytes, length);
    return text;
}

CBuffer WideText(const OleUnits& units)
{
    // The bound keeps 2 * n + 2 inside 32 bits for NewWideString.
    if (units.size() >= UINT32_MAX / 2)
        throw std::bad_alloc();
    const auto n = static_cast<uint32_t>(units.size());
    CBuffer text = CBuffer::NewWideString(n);
    if (n > 0)
        std::memcpy(text.GetMutableData(), units.data(), 2 * static_cast<std::size_t>(n));
    return text;
}

// The units of a zero-terminated wide text buffer, without the terminator.
OleUnits WideUnits(const CBuffer& text)
{
    // Reads every whole two-byte unit, terminator included, then cuts at the first zero unit.
    OleUnits units(text.GetLength() / 2, OLECHAR{0});
    if (!units.empty())
        std::memcpy(units.data(), text.GetData(), 2 * units.size());
    const std::size_t end = units.find(OLECHAR{0});
    if (end != OleUnits::npos)
        units.resize(end);
    return units;
}

} // namespace

bool CDirectoryString::Read(const CASN1Element& element)
{
    const uint8_t* bytes = element.content.GetData();
    const uint32_t n = element.content.GetLength();
    CBuffer narrow;
    CBuffer utf8;
    CBuffer wide;
    if (element.tag == Asn1Tag::Utf8String) {
        utf8 = ZeroTerminated(bytes, n);
    } else if (IsSingleByteStringTag(element.tag)) {
        narrow = ZeroTerminated(bytes, n);
    } else if (element.tag == Asn1Tag::BmpString) {
        // An odd length cannot hold whole two-byte units.
        if (n % 2 != 0)
            return false;
        OleUnits units;
        units.reserve(n / 2);
        for (uint32_t i = 0; i < n; i += 2) {
            // BMPString is big-endian, so bytes 0x00 0x41 give unit 0x0041. A zero unit ends the
            // text, as a zero byte does in ZeroTerminated.
            const auto unit = static_cast<OLECHAR>((bytes[i] << 8) | bytes[i + 1]);
            if (unit == 0)
                break;
            units.push_back(unit);
        }
        wide = WideText(units);
    } else {
        return false;
    }
    // The fields change only after the tag is accepted, and exactly one of the three forms is
    // marked valid.
    narrowText = narrow;
    utf8Text = utf8;
    wideText = wide;
    narrowValid = element.tag != Asn1Tag::Utf8String && element.tag != Asn1Tag::BmpString;
    utf8Valid = element.tag == Asn1Tag::Utf8String;
    wideValid = element.tag == Asn1Tag::BmpString;
    return true;
}

CBuffer CDirectoryString::GetText()
{
    if (narrowValid)
        return narrowText;

    // UTF-8 input is first converted to UTF-16. With no form valid, the result is the empty
    // string.
    CBuffer wide = wideText;
    if (!wideValid) {
        OleUnits units;
        if (utf8Valid) {
            const auto* in = reinterpret_cast<const char*>(utf8Text.GetData());
            const std::size_t inLength = utf8Text.GetLength(); // conversion stops at the zero
            // The first call measures the units needed and the second writes them.
            units.resize(Platform::Utf8ToUtf16(in, inLength, nullptr));
            Platform::Utf8ToUtf16(in, inLength, units.data());
        }
        wide = WideText(units);
    }

    const OleUnits units = WideUnits(wide);
    // The narrow text uses the same measure-then-write pattern in the process ANSI code page. The
    // terminator comes from NewString.
    const std::size_t length = Platform::WideToNarrow(units.data(), units.size(), nullptr,
                                                      Platform::ECodePage::ProcessAnsi);
    if (length >= UINT32_MAX)
        throw std::bad_alloc();
    CBuffer narrow = CBuffer::NewString(static_cast<uint32_t>(length));
    if (length > 0)
        Platform::WideToNarrow(units.data(), units.size(),
                               reinterpret_cast<char*>(narrow.GetMutableData()),
                               Platform::ECodePage::ProcessAnsi);

    // Both converted forms are cached, so the next call returns narrowText at once.
    wideText = wide;
    wideValid = true;
    narrowText = narrow;
    narrowValid = true;
    return narrowText;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
