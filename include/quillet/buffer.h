// CBuffer: the byte string of the library.
//
// A CBuffer is a pointer to a shared, reference-counted block (or null, which
// means empty). Copies share the block; the first write through
// GetMutableData to a shared block copies it. A block is overwritten with
// zeros (header and content) before it goes back to the heap, so secrets do
// not stay behind in freed memory. A buffer never holds a block of length 0.
//
// Text travels zero-terminated with the terminator counted in the length:
// "abc" is a 4-byte buffer, "" a 1-byte buffer holding 0, and a wide
// (UTF-16) string of n units is 2n + 2 bytes.
//
// The reference count is not atomic: a buffer and its copies belong to one
// thread at a time. Exhausted memory throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CBuffer {
public:
    CBuffer() noexcept = default;
    // A new block of n uninitialised bytes; null when n is 0.
    explicit CBuffer(uint32_t length);
    // A new block holding a copy of the n bytes.
    CBuffer(const void* bytes, uint32_t length);
    CBuffer(const CBuffer& other) noexcept;
    CBuffer(CBuffer&& other) noexcept;
    CBuffer& operator=(const CBuffer& other) noexcept;
    CBuffer& operator=(CBuffer&& other) noexcept;
    ~CBuffer();

    // n + 1 bytes with byte n set to 0: a text buffer for n characters.
    static CBuffer NewString(uint32_t n);
    // 2n + 2 bytes with wide character n set to 0.
    static CBuffer NewWideString(uint32_t n);

    uint32_t GetLength() const noexcept;
    // Read-only content; null when empty.
    const uint8_t* GetData() const noexcept;
    // Writable content; null when empty. Copies a shared block first.
    uint8_t* GetMutableData();
    // The content read as narrow text; "" when empty. Only for text buffers.
    const char* GetString() const noexcept;

    // Replaces the content by n uninitialised bytes (null when n is 0).
    void Reset(uint32_t n);
    // Replaces the content by a copy of n bytes.
    void Assign(const void* bytes, uint32_t n);
    // Assign of a narrow zero-terminated string including its zero.
    void AssignString(const char* text);
    // Assign of a wide zero-terminated string including its zero.
    void AssignWideString(const char16_t* text);

    // Equal lengths and equal bytes; two empty buffers are equal.
    bool operator==(const CBuffer& other) const noexcept;
    // Compares the content, read as a zero-terminated narrow string, with a
    // narrow string or with the text of another text buffer.
    [[nodiscard]] bool EqualsString(const char* text) const noexcept;
    [[nodiscard]] bool EqualsString(const CBuffer& text) const noexcept;
    [[nodiscard]] bool DiffersFromString(const char* text) const noexcept
    {
        return !EqualsString(text);
    }
    [[nodiscard]] bool DiffersFromString(const CBuffer& text) const noexcept
    {
        return !EqualsString(text);
    }

private:
    struct Block;
    static Block* Allocate(uint32_t length);
    static void Release(Block* block) noexcept;

    Block* block_ = nullptr;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
