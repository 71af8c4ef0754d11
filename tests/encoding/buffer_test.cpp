#include "quillet/quillet.h"

#include <gtest/gtest.h>

using namespace Kestrav::Platform::Security::Crypto::Quillet;

TEST(Buffer, EmptyBuffersAreNullAndEqual)
{
    CBuffer a;
    CBuffer b(0u);
    EXPECT_EQ(a.GetLength(), 0u);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_TRUE(a == b);
}
