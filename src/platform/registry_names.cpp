// Registry key names, compared and checked the same way on every platform:
// see registry.h.
#include "platform/registry.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

char FoldCase(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool RegistryNamesEqual(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

bool CRegistryKey::IsValidName(std::string_view name) noexcept
{
    if (name.empty())
        return false;
    for (char c : name)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
