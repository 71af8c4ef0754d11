/*
 * Checks the CBuffer byte container. Empty buffers carry a null pointer, and copies share one
 * block until the first mutable access splits it off. Text buffers count their zero terminator,
 * oversized requests throw std::bad_alloc, and comparisons are exact. The BufferRelease fixture
 * installs a release hook from the Detail namespace that records every block handed back to the
 * heap. The tests use those records to show that the last owner hands back the header and content
 * zeroed on each release path exercised.
 */
#include "quillet/quillet.h"

#include "crypto/encoding/buffer_release_hook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Quillet;

namespace {

// What the release hook saw: one entry per block given back to the heap.
struct ReleasedBlock {
    // Start of the released memory. It lies before the content pointer because a header comes
    // first.
    const void* allocation;
    // Byte count of the whole block as given back, header included.
    std::size_t size;
    // Whether every byte was zero when the hook ran.
    bool allZero;
};
// This is global because the hook is a plain function pointer with no context. Each test clears it
// before the release it inspects.
std::vector<ReleasedBlock> g_released;

// The bytes are scanned inside the hook because the memory is returned to the heap right after,
// and the zero check cannot be made later.
void RecordRelease(const void* allocation, std::size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(allocation);
    bool allZero = true;
    for (std::size_t k = 0; k < size; ++k)
        allZero = allZero && bytes[k] == 0;
    g_released.push_back({allocation, size, allZero});
}

// Installs the release hook for the lifetime of a test.
class BufferRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_released.clear();
        // The hook that was in place before is kept so that TearDown can restore it and later
        // tests see the library as they found it.
        previous_ = Detail::SetBlockReleaseHook(RecordRelease);
    }
    void TearDown() override { Detail::SetBlockReleaseHook(previous_); }

    // The one release so far must have covered the block whose content was
    // at `content` (length bytes), header included, and left it all zero.
    static void ExpectWipedRelease(const uint8_t* content, uint32_t length)
    {
        // Exactly one release is allowed, so any extra block freed along the way fails here.
        ASSERT_EQ(g_released.size(), 1u);
        const auto& released = g_released[0];
        const auto* start = static_cast<const uint8_t*>(released.allocation);
        EXPECT_LT(start, content) << "the header lies before the content";
        EXPECT_GE(start + released.size, content + length);
        // The block must be at least 8 bytes larger than the content, which is the room this check
        // requires for the header.
        EXPECT_GE(released.size, length + 8u);
        EXPECT_TRUE(released.allZero);
    }

private:
    // Stays null until SetUp stores the earlier hook.
    Detail::BlockReleaseHook previous_ = nullptr;
};

// The first 8 bytes read "PUK 1234" and bytes 4 to 11 read "12345678", the prefixes the tests
// compare. The whole text before its terminator is 29 bytes.
const char kSecret[] = "PUK 12345678 and key material";

} // namespace

TEST(Buffer, EmptyBuffersAreNullAndEqual)
{
    // Five routes to an empty buffer: default construction, zero size, a zero-length copy, and
    // resetting or reassigning a 5-byte buffer to 0. Every one must end in the null state.
    CBuffer a;
    CBuffer b(0u);
    CBuffer c(kSecret, 0);
    CBuffer d(kSecret, 5);
    d.Reset(0);
    CBuffer e(kSecret, 5);
    e.Assign(kSecret, 0);
    for (const CBuffer* buffer : {&a, &b, &c, &d, &e}) {
        EXPECT_EQ(buffer->GetLength(), 0u);
        EXPECT_EQ(buffer->GetData(), nullptr);
        EXPECT_TRUE(*buffer == a);
        // GetString on an empty buffer still returns an empty C string, not null.
        EXPECT_STREQ(buffer->GetString(), "");
    }
    // Writable access to an empty buffer gives null, so callers must check it before writing.
    EXPECT_EQ(a.GetMutableData(), nullptr);
}

TEST(Buffer, CopiesShareTheBlockAndTheFirstWriteCopiesIt)
{
    CBuffer a(kSecret, 8);
    CBuffer b = a;
    CBuffer c;
    c = a;
    // Copy construction and copy assignment both point at the same block, and no bytes are copied.
    EXPECT_EQ(b.GetData(), a.GetData());
    EXPECT_EQ(c.GetData(), a.GetData());

    // Asking for writable data while other owners exist makes b take its own copy first, so the
    // write stays invisible to a and c.
    uint8_t* written = b.GetMutableData();
    written[0] = 'X';
    EXPECT_NE(b.GetData(), a.GetData());
    EXPECT_EQ(std::memcmp(a.GetData(), "PUK 1234", 8), 0);
    EXPECT_EQ(std::memcmp(b.GetData(), "XUK 1234", 8), 0);
    // The split detaches only b. a and c keep sharing the original block.
    EXPECT_EQ(c.GetData(), a.GetData()) << "the other copies still share";
}

TEST(Buffer, SoleOwnerWritesInPlace)
{
    CBuffer a(kSecret, 8);
    const uint8_t* before = a.GetData();
    // With a single owner, writable access returns the same pointer and no copy is made.
    EXPECT_EQ(a.GetMutableData(), before);
    {
        CBuffer copy = a;
    }
    // The copy is gone, so a is the only owner again.
    EXPECT_EQ(a.GetMutableData(), before);

    // The cast is std::move written out. The block passes to moved unchanged, and a is left empty
    // with a null pointer.
    CBuffer moved = static_cast<CBuffer&&>(a);
    EXPECT_EQ(moved.GetMutableData(), before) << "a move hands the block over";
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(Buffer, ReplacingASharedBlockLeavesTheOtherCopies)
{
    CBuffer a(kSecret, 8);
    CBuffer b = a;
    // Reset, Assign and AssignString on a copy each give that copy a new block and leave the
    // shared one as it was.
    b.Reset(3);
    EXPECT_EQ(b.GetLength(), 3u);
    CBuffer c = a;
    c.Assign("xyz", 3);
    CBuffer d = a;
    d.AssignString("t");
    EXPECT_EQ(a.GetLength(), 8u);
    EXPECT_EQ(std::memcmp(a.GetData(), "PUK 1234", 8), 0);
}

TEST(Buffer, AssignFromItsOwnContent)
{
    CBuffer a(kSecret, 12);
    // The source lies inside the buffer being replaced, so Assign must read it before giving up
    // the old block. The result is bytes 4 to 11, "12345678".
    a.Assign(a.GetData() + 4, 8);
    EXPECT_EQ(a.GetLength(), 8u);
    EXPECT_EQ(std::memcmp(a.GetData(), "12345678", 8), 0);
}

TEST(Buffer, SelfAssignmentKeepsTheContent)
{
    CBuffer a(kSecret, 8);
    CBuffer& alias = a;
    // Copying or moving a buffer onto itself must keep its content and not release the block
    // before reading it.
    a = alias;
    EXPECT_EQ(std::memcmp(a.GetData(), "PUK 1234", 8), 0);
    a = static_cast<CBuffer&&>(alias);
    ASSERT_EQ(a.GetLength(), 8u);
    EXPECT_EQ(std::memcmp(a.GetData(), "PUK 1234", 8), 0);

    // Assigning a copy of the same block must not drop a reference.
    CBuffer b = a;
    // a and b already share the block. If assignment dropped a's reference before taking b's,
    // clearing b next would free the block under a.
    a = b;
    b = CBuffer();
    EXPECT_EQ(std::memcmp(a.GetData(), "PUK 1234", 8), 0);
    // Equal pointers show that a is now the last owner, so the shared assignment neither leaked
    // nor lost a reference.
    EXPECT_EQ(a.GetMutableData(), a.GetData()) << "a is the only owner";
}

TEST_F(BufferRelease, LastReleaseWipesHeaderAndContentOnEveryPath)
{
    // Each path ends the life of a block holding the secret; the hook runs
    // just before the memory goes back to the heap.
    using Holder = std::optional<CBuffer>;
    // Each lambda ends the block's life through a different operation. Replacing it with a copy of
    // another 4-byte buffer, or with empty text, also releases the old block.
    const std::vector<std::pair<const char*, std::function<void(Holder&)>>> paths = {
        {"destructor", [](Holder& b) { b.reset(); }},
        {"copy assignment",
         [](Holder& b) {
             CBuffer other(4u);
             *b = other;
         }},
        {"move assignment", [](Holder& b) { *b = CBuffer(); }},
        {"Reset", [](Holder& b) { b->Reset(0); }},
        {"Assign", [](Holder& b) { b->Assign("x", 1); }},
        {"AssignString", [](Holder& b) { b->AssignString(""); }},
    };
    for (const auto& [name, release] : paths) {
        SCOPED_TRACE(name);
        // Three content sizes, from 1 byte to the full 29-byte secret, vary the block size around
        // the header.
        for (uint32_t length : {1u, 7u, 29u}) {
            Holder secret;
            secret.emplace(kSecret, length);
            // Captured before the release so the recorded block can be checked to enclose it.
            const uint8_t* content = secret->GetData();
            // Cleared here so that only the release under test is recorded.
            g_released.clear();
            release(secret);
            ExpectWipedRelease(content, length);
        }
    }
}

TEST_F(BufferRelease, SharedBlockIsWipedOnlyByItsLastOwner)
{
    // Held through unique_ptr so the first owner can be destroyed while the copy lives on.
    auto secret = std::make_unique<CBuffer>(kSecret, 16);
    const uint8_t* content = secret->GetData();
    CBuffer copy = *secret;
    secret.reset();
    // Destroying one of two owners must release nothing and leave the content intact in the copy.
    EXPECT_TRUE(g_released.empty());
    EXPECT_EQ(std::memcmp(copy.GetData(), kSecret, 16), 0);

    // A write through a second copy splits the block; the original is
    // released by its last owner only.
    CBuffer writer = copy;
    // writer takes its own block, and the original still has copy as its owner, so nothing is
    // freed yet.
    writer.GetMutableData()[0] = 0;
    EXPECT_TRUE(g_released.empty());
    // Replacing copy drops the last reference to the original block, which makes this the one
    // release that must be zeroed.
    copy = CBuffer();
    ExpectWipedRelease(content, 16);
}

TEST(Buffer, TextBuffersCountTheirTerminator)
{
    // NewString(n) reserves n characters plus a zero terminator that counts in the length, so 0
    // gives length 1 and 3 gives length 4.
    const CBuffer empty = CBuffer::NewString(0);
    ASSERT_EQ(empty.GetLength(), 1u);
    EXPECT_EQ(empty.GetData()[0], 0);
    CBuffer assigned;
    assigned.AssignString("");
    EXPECT_TRUE(assigned == empty);

    const CBuffer three = CBuffer::NewString(3);
    ASSERT_EQ(three.GetLength(), 4u);
    EXPECT_EQ(three.GetData()[3], 0);

    CBuffer abc;
    abc.AssignString("abc");
    EXPECT_EQ(abc.GetLength(), 4u);
    EXPECT_STREQ(abc.GetString(), "abc");

    // Wide text counts in 16-bit units: 2 characters plus a two-byte terminator make 6 bytes, with
    // bytes 4 and 5 zero.
    const CBuffer wide = CBuffer::NewWideString(2);
    ASSERT_EQ(wide.GetLength(), 6u);
    EXPECT_EQ(wide.GetData()[4], 0);
    EXPECT_EQ(wide.GetData()[5], 0);

    CBuffer wideText;
    // Three UTF-16 units plus the terminator make 8 bytes. The 8-byte memcmp includes the
    // literal's zero unit.
    wideText.AssignWideString(u"ab\u00e9");
    ASSERT_EQ(wideText.GetLength(), 8u);
    EXPECT_EQ(std::memcmp(wideText.GetData(), u"ab\u00e9", 8), 0);
    wideText.AssignWideString(u"");
    EXPECT_EQ(wideText.GetLength(), 2u);
}

TEST(Buffer, OversizedRequestsThrowBadAlloc)
{
    // Sizes whose block would not fit in 32 bits fail as exhausted memory
    // instead of yielding a short block.
    EXPECT_THROW(CBuffer(UINT32_MAX), std::bad_alloc);
    // Once header bytes are added, UINT32_MAX - 7 no longer fits in 32 bits. Wrapping would give a
    // tiny block, so a throw is required.
    EXPECT_THROW(CBuffer(UINT32_MAX - 7), std::bad_alloc);
    EXPECT_THROW(CBuffer::NewString(UINT32_MAX), std::bad_alloc);
    // UINT32_MAX / 2 is 2147483647 units. Doubled that is 4294967294 bytes, and with the two-byte
    // terminator 4294967296, one past the 32-bit range.
    EXPECT_THROW(CBuffer::NewWideString(UINT32_MAX / 2), std::bad_alloc);
    EXPECT_THROW(CBuffer::NewWideString(UINT32_MAX), std::bad_alloc);
}

TEST(Buffer, Equality)
{
    struct Case {
        std::string a, b;
        bool equal;
    };
    // Equality compares length and every byte, zeros included, so a trailing zero makes "a\0"
    // differ from "a".
    const Case cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0", 2), "a", false},
    };
    for (const auto& c : cases) {
        const CBuffer a(c.a.data(), static_cast<uint32_t>(c.a.size()));
        const CBuffer b(c.b.data(), static_cast<uint32_t>(c.b.size()));
        EXPECT_EQ(a == b, c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(b == a, c.equal);
    }
}

TEST(Buffer, EqualsStringComparesUpToTheFirstZero)
{
    struct Case {
        const char* name;
        std::string content; // the buffer's bytes
        const char* text;
        bool equal;
    };
    // EqualsString compares the bytes up to the first zero or the buffer's length, whichever comes
    // first, against the whole text. Null text counts as empty.
    const Case cases[] = {
        {"same text", std::string("abc", 4), "abc", true},
        {"lone terminator equals empty text", std::string("", 1), "", true},
        {"empty buffer equals empty text", "", "", true},
        {"empty buffer equals null text", "", nullptr, true},
        {"null text differs from text", std::string("a", 2), nullptr, false},
        {"prefix of the text", std::string("ab", 3), "abc", false},
        {"text is a prefix", std::string("abc", 4), "ab", false},
        {"bytes after the zero are ignored", std::string("ab\0zz", 5), "ab", true},
        {"missing terminator is bounded by the length", "abc", "abc", true},
        {"missing terminator, longer text", "abc", "abcd", false},
        {"byte-wise, not by case", std::string("ABC", 4), "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CBuffer buffer(c.content.data(), static_cast<uint32_t>(c.content.size()));
        EXPECT_EQ(buffer.EqualsString(c.text), c.equal);
        EXPECT_EQ(buffer.DiffersFromString(c.text), !c.equal);
        // The buffer-to-buffer form needs a real text buffer, so cases with null text skip it.
        if (c.text != nullptr) {
            CBuffer text;
            text.AssignString(c.text);
            EXPECT_EQ(buffer.EqualsString(text), c.equal);
            // Swapping the sides must give the same answer, because both sides are bounded the
            // same way.
            EXPECT_EQ(text.EqualsString(buffer), c.equal) << "symmetric";
            EXPECT_EQ(buffer.DiffersFromString(text), !c.equal);
        }
    }
    // An unterminated buffer on both sides is bounded by each length.
    const CBuffer abc("abc", 3);
    const CBuffer abcd("abcd", 4);
    EXPECT_FALSE(abc.EqualsString(abcd));
    EXPECT_TRUE(abc.EqualsString(CBuffer("abc", 3)));
}
