// Dynamic loading by name.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <utility>

using Kestrav::Platform::Security::Crypto::Velmora::Platform::CDynamicLibrary;

TEST(DynamicLibrary, LoadsByNameFindsSymbolsAndMoves)
{
    CDynamicLibrary library;
    ASSERT_TRUE(library.Load("libc.so.6")); // found by the loader's own search
    auto* length = reinterpret_cast<std::size_t (*)(const char*)>(library.Symbol("strlen"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
    EXPECT_EQ(library.Symbol("no_such_symbol_here"), nullptr);

    CDynamicLibrary moved(std::move(library));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());
    moved.Unload();
    EXPECT_EQ(moved.Symbol("strlen"), nullptr);

    EXPECT_FALSE(moved.Load("/nonexistent/libnothing.so"));
    EXPECT_FALSE(moved.Load(nullptr));
    EXPECT_FALSE(moved.IsLoaded());
}

using Kestrav::Platform::Security::Crypto::Velmora::Platform::ELibrarySearch;
using Kestrav::Platform::Security::Crypto::Velmora::Platform::IsBareModuleName;

// The names an untrusted caller may give: a module's file name, nothing
// that names a folder.
TEST(DynamicLibrary, BareModuleNames)
{
    struct SCase {
        const char* name;
        bool bare;
    } const cases[] = {
        {"libcardmodule.so", true},
        {"cardmodule.dll", true},
        {"lib.card-module_2.so.1", true},
        {"/usr/lib/libcardmodule.so", false},
        {"./libcardmodule.so", false},
        {"lib/libcardmodule.so", false},
        {"..", false},
        {"../libcardmodule.so", false},
        {"lib..so", false},
        {".", false},
        {"", false},
        {"\\\\server\\share\\cardmodule.dll", false},
        {"modules\\cardmodule.dll", false},
        {"C:\\Windows\\System32\\cardmodule.dll", false},
        {"C:cardmodule.dll", false},
        {"cardmodule.dll:stream", false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(IsBareModuleName(c.name), c.bare) << c.name;
    EXPECT_FALSE(IsBareModuleName(nullptr));
}

// Searching the system only: a bare name loads from the loader's search
// path; a path to the very same library is refused, where the name as
// given loads it.
TEST(DynamicLibrary, SystemOnlySearchTakesBareNamesOnly)
{
    CDynamicLibrary library;
    ASSERT_TRUE(library.Load("libc.so.6", ELibrarySearch::SystemOnly));
    Dl_info info{};
    ASSERT_NE(dladdr(library.Symbol("strlen"), &info), 0);
    const std::string path = info.dli_fname; // where the loader found it
    ASSERT_EQ(path.front(), '/');
    EXPECT_FALSE(library.Load(path.c_str(), ELibrarySearch::SystemOnly));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(library.Load(path.c_str(), ELibrarySearch::AsGiven));
}
