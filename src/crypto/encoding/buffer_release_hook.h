// Test seam of CBuffer: lets a test look at a block after it has been wiped
// and before it is freed, to observe the zeroing for real.
#pragma once

#include <cstddef>

namespace Kestrav::Platform::Security::Crypto::Quillet::Detail {

// Called with the whole allocation (header and content) just before free.
using BlockReleaseHook = void (*)(const void* allocation, std::size_t size);

// Installs the hook (null removes it); returns the previous one.
BlockReleaseHook SetBlockReleaseHook(BlockReleaseHook hook) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Quillet::Detail
