// Task memory: see include/velmora/exports.h.
#include "velmora/exports.h"

#include <cstdlib>

namespace Kestrav::Platform::Security::Crypto::Velmora {

extern "C" {

void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* block) { std::free(block); }

} // extern "C"

} // namespace Kestrav::Platform::Security::Crypto::Velmora
