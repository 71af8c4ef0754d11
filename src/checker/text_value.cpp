// ReadTextValue: see text_value.h.
#include "checker/text_value.h"

#include "quillet/directory_string.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

namespace {

// A zero byte, or for a BMPString a zero 16-bit unit, in the content.
bool HoldsZeroCharacter(const CASN1Element& value) noexcept
{
    const uint8_t* content = value.content.GetData();
    const uint32_t length = value.content.GetLength();
    const uint32_t step = value.tag == Asn1Tag::BmpString ? 2 : 1;
    for (uint32_t k = 0; k + step <= length; k += step) {
        if (content[k] == 0 && content[k + step - 1] == 0)
            return true;
    }
    return false;
}

} // namespace

bool ReadTextValue(const CASN1Element& value, CBuffer& text)
{
    CDirectoryString string;
    if (!string.Read(value))
        return false;
    if (HoldsZeroCharacter(value))
        return false;
    text = string.GetText();
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
