// StripArmour: see armour.h.
#include "checker/armour.h"

#include "quillet/base64.h"

#include <string_view>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// One replace-all pass: the occurrences of pattern in the text as it stands,
// found left to right without overlap, are deleted. Text that a deletion
// joins into a new occurrence stays.
void EraseAll(std::string& text, std::string_view pattern)
{
    std::size_t write = 0;
    std::size_t read = 0;
    while (read < text.size()) {
        if (text.compare(read, pattern.size(), pattern) == 0) {
            read += pattern.size();
            continue;
        }
        text[write++] = text[read++];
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
