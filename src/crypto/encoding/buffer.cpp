// CBuffer, see include/quillet/buffer.h.
#include "quillet/buffer.h"

#include "crypto/encoding/buffer_release_hook.h"
#include "platform/secure_zero.h"

#include <cstring>
#include <new>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {
// Process-wide and shared by every CBuffer. Null means no hook is installed.
Detail::BlockReleaseHook g_releaseHook = nullptr;
}

namespace Detail {
BlockReleaseHook SetBlockReleaseHook(BlockReleaseHook hook) noexcept
{
    BlockReleaseHook previous = g_releaseHook;
    g_releaseHook = hook;
    return previous;
}
} // namespace Detail

// Header placed right before the content in one allocation. refs counts the CBuffer objects
// sharing the block, and length is the content size in bytes.
struct CBuffer::Block {
    int32_t refs;
    uint32_t length;
    // The content starts just past the 8-byte header, at this + 1.
    uint8_t* Content() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(int32_t) + sizeof(uint32_t) == 8);

namespace {
// 8 header bytes plus the length rounded up to a multiple of 4.
std::size_t AllocationSize(uint32_t length) noexcept
{
    // Length 5 rounds up to 8, plus 8 header bytes, for 16. Release recomputes the same size from
    // length so it wipes the whole allocation.
    return 4 * ((static_cast<std::size_t>(length) + 3) / 4 + 2);
}
} // namespace

CBuffer::Block* CBuffer::Allocate(uint32_t length)
{
    const std::size_t size = AllocationSize(length);
    // A size beyond 32 bits is refused as the allocation failure it would be.
    if (size > UINT32_MAX)
        throw std::bad_alloc();
    // refs starts at 1 for the CBuffer that receives the block. The content is left uninitialized.
    auto* block = static_cast<Block*>(::operator new(size));
    block->refs = 1;
    block->length = length;
    return block;
}

void CBuffer::Release(Block* block) noexcept
{
    // Null is the empty buffer and does nothing here. The block is freed only when its last
    // reference goes.
    if (block == nullptr || --block->refs > 0)
        return;
    const std::size_t size = AllocationSize(block->length);
    // The whole allocation, header included, is zeroed before the hook sees it and before it is
    // freed.
    SecureZero(block, size);
    if (g_releaseHook != nullptr)
        g_releaseHook(block, size);
    ::operator delete(block);
}

CBuffer::CBuffer(uint32_t length)
{
    // Length 0 keeps block_ null, so an empty buffer owns no allocation.
    if (length != 0)
        block_ = Allocate(length);
}

CBuffer::CBuffer(const void* bytes, uint32_t length)
{
    if (length != 0) {
        block_ = Allocate(length);
        std::memcpy(block_->Content(), bytes, length);
    }
}

CBuffer::CBuffer(const CBuffer& other) noexcept : block_(other.block_)
{
    if (block_ != nullptr)
        ++block_->refs;
}

CBuffer::CBuffer(CBuffer&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }

CBuffer& CBuffer::operator=(const CBuffer& other) noexcept
{
    // Assigning a buffer that already shares this block changes nothing. Otherwise the new block's
    // count is raised before the old block is released.
    if (block_ != other.block_) {
        if (other.block_ != nullptr)
            ++other.block_->refs;
        Release(block_);
        block_ = other.block_;
    }
    return *this;
}

CBuffer& CBuffer::operator=(CBuffer&& other) noexcept
{
    if (this != &other) {
        Release(block_);
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

CBuffer::~CBuffer() { Release(block_); }

CBuffer CBuffer::NewString(uint32_t n)
{
    if (n == UINT32_MAX)
        throw std::bad_alloc();
    // The extra byte holds the terminator, so NewString(3) has length 4 with byte 3 zero. n ==
    // UINT32_MAX is refused because n + 1 would wrap to 0.
    CBuffer text(n + 1);
    text.block_->Content()[n] = 0;
    return text;
}

CBuffer CBuffer::NewWideString(uint32_t n)
{
    // Two bytes per unit plus a two-byte terminator. The limit keeps 2 * n + 2 within 32 bits.
    if (n >= UINT32_MAX / 2)
        throw std::bad_alloc();
    CBuffer text(2 * n + 2);
    text.block_->Content()[2 * n] = 0;
    text.block_->Content()[2 * n + 1] = 0;
    return text;
}

uint32_t CBuffer::GetLength() const noexcept { return block_ != nullptr ? block_->length : 0; }

const uint8_t* CBuffer::GetData() const noexcept
{
    return block_ != nullptr ? block_->Content() : nullptr;
}

const char* CBuffer::GetString() const noexcept
{
    // An empty buffer reads as the empty string rather than null.
    return block_ != nullptr ? reinterpret_cast<const char*>(block_->Content()) : "";
}

uint8_t* CBuffer::GetMutableData()
{
    if (block_ == nullptr)
        return nullptr;
    // Copy-on-write: a block shared with other CBuffer objects is copied first, so writes through
    // the returned pointer never show in the others.
    if (block_->refs != 1) {
        Block* copy = Allocate(block_->length);
        std::memcpy(copy->Content(), block_->Content(), block_->length);
        Release(block_);
        block_ = copy;
    }
    return block_->Content();
}

void CBuffer::Reset(uint32_t n)
{
    // Allocating before releasing means a throwing Allocate leaves the buffer unchanged. The new
    // content is uninitialized.
    Block* fresh = n != 0 ? Allocate(n) : nullptr;
    Release(block_);
    block_ = fresh;
}

void CBuffer::Assign(const void* bytes, uint32_t n)
{
    // Copy first: the bytes may lie inside the block being replaced.
    Block* fresh = nullptr;
    if (n != 0) {
        fresh = Allocate(n);
        std::memcpy(fresh->Content(), bytes, n);
    }
    Release(block_);
    block_ = fresh;
}

void CBuffer::AssignString(const char* text)
{
    // The stored length includes the terminator, as NewString's does.
    const std::size_t length = std::strlen(text) + 1;
    if (length > UINT32_MAX)
        throw std::bad_alloc();
    Assign(text, static_cast<uint32_t>(length));
}

void CBuffer::AssignWideString(const char16_t* text)
{
    std::size_t units = 0;
    // Counts char16_t units up to the first zero. length then covers those units plus the two-byte
    // terminator.
    while (text[units] != 0)
        ++units;
    const std::size_t length = 2 * (units + 1);
    if (length > UINT32_MAX)
        throw std::bad_alloc();
    Assign(text, static_cast<uint32_t>(length));
}

bool CBuffer::operator==(const CBuffer& other) const noexcept
{
    const uint32_t length = GetLength();
    if (length != other.GetLength())
        return false;
    // Two empty buffers compare equal without memcmp ever seeing null pointers.
    return length == 0 || std::memcmp(GetData(), other.GetData(), length) == 0;
}

namespace {
// Compares a zero-terminated string that may lack its terminator within its
// buffer (read at most length bytes) with a zero-terminated string.
bool TextEquals(const uint8_t* data, uint32_t length, const char* text) noexcept
{
    uint32_t k = 0;
    for (; k < length && data[k] != 0; ++k) {
        if (static_cast<uint8_t>(text[k]) != data[k])
            return false;
    }
    // Equal only when both sides stop together. Data "ab" without a terminator matches text "ab"
    // but not text "abc".
    return text[k] == 0;
}
} // namespace

bool CBuffer::EqualsString(const char* text) const noexcept
{
    if (text == nullptr)
        text = "";
    return TextEquals(GetData(), GetLength(), text);
}

bool CBuffer::EqualsString(const CBuffer& text) const noexcept
{
    // Bound the other side to its buffer as well.
    const uint8_t* a = GetData();
    const uint8_t* b = text.GetData();
    const uint32_t la = GetLength();
    const uint32_t lb = text.GetLength();
    uint32_t k = 0;
    for (;; ++k) {
        // Bytes past either buffer's end read as zero, so a missing terminator counts as the end
        // of the text on either side.
        const uint8_t ca = k < la ? a[k] : 0;
        const uint8_t cb = k < lb ? b[k] : 0;
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
