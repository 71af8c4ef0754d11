// StripArmour: see armour.h.
#include "checker/armour.h"

#include "quillet/base64.h"

#include <algorithm>
#include <string_view>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// One replace-all pass: the occurrences of pattern in the text as it stands,
// found left to right without overlap, are deleted. Text that a deletion
// joins into a new occurrence stays.
void EraseAll(std::string& text, std::string_view pattern)
{
    std::size_t match = text.find(pattern);
    if (match == std::string::npos)
        return;
    // Everything after the first match moves left over the deleted bytes.
    char* data = text.data();
    std::size_t write = match;
    std::size_t read = match + pattern.size();
    for (;;) {
        match = text.find(pattern, read);
        const std::size_t end = match == std::string::npos ? text.size() : match;
        std::copy(data + read, data + end, data + write);
        write += end - read;
        if (match == std::string::npos)
            break;
        read = match + pattern.size();
    }
    text.resize(write);
}

} // namespace

void StripArmour(std::string& text)
{
    EraseAll(text, Quillet::kRequestArmourBegin);
    EraseAll(text, Quillet::kRequestArmourEnd);
    EraseAll(text, "\n");
    EraseAll(text, "\r");
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
