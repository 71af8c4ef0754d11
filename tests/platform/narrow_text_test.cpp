// The system's narrow text at the objects' boundary (platform/narrow_text.h).
#include "platform/narrow_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kestrav::Platform::Security::Crypto::Velmora;
using Platform::ECodePage;

namespace {

std::string Narrow(const OLECHAR* text, std::size_t units, ECodePage page = ECodePage::ThreadAnsi)
{
    std::string out(Platform::WideToNarrow(text, units, nullptr, page), '\0');
    EXPECT_EQ(Platform::WideToNarrow(text, units, out.data(), page), out.size());
    return out;
}

std::basic_string<OLECHAR> Wide(const std::string& text)
{
    std::basic_string<OLECHAR> out(Platform::NarrowToWide(text.data(), text.size(), nullptr),
                                   OLECHAR{0});
    EXPECT_EQ(Platform::NarrowToWide(text.data(), text.size(), out.data()), out.size());
    return out;
}

} // namespace

TEST(NarrowText, EndsAtTheFirstNulOrTheCountAndRoundTrips)
{
    const OLECHAR text[] = OLESTR("PUK-01\0rest");
    EXPECT_EQ(Narrow(text, 11), "PUK-01");
    EXPECT_EQ(Narrow(text, 3), "PUK");
    EXPECT_EQ(Narrow(text, 0), "");
    EXPECT_EQ(Wide(std::string("PUK-01\0rest", 11)), OLESTR("PUK-01"));
    EXPECT_EQ(Wide(Narrow(text, 11)), OLESTR("PUK-01"));
}

#if defined(_WIN32)
// Windows: the thread's ANSI code page. A character the code page lacks
// becomes its default character, never a look-alike: a fullwidth solidus
// must not turn into a path separator.
TEST(NarrowText, MissingCharactersBecomeTheDefaultCharacter)
{
    if (GetACP() == CP_UTF8)
        GTEST_SKIP() << "the ANSI code page is UTF-8 here";
    const OLECHAR text[] = {L'a', 0xFF0F, L'b', 0xFF3C, 0};
    EXPECT_EQ(Narrow(text, 4), "a?b?");
    EXPECT_EQ(Narrow(text, 4, ECodePage::ProcessAnsi), "a?b?");
}
#else
// POSIX systems: UTF-8 both ways; a lone surrogate becomes U+FFFD.
TEST(NarrowText, IsUtf8)
{
    const OLECHAR text[] = {u'a', 0x00E9, 0xD800, 0};
    EXPECT_EQ(Narrow(text, 3), "a\xC3\xA9\xEF\xBF\xBD");
    EXPECT_EQ(Wide("a\xC3\xA9"), OLESTR("a\u00E9"));
}
#endif
