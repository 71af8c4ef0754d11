// Dynamic loading by name.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <cstring>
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
