// The file of the loaded library that holds this code.
#pragma once

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// The absolute path of the loaded file that contains address (any function
// or object of it), as the kernel maps it; empty when it cannot be found.
// Throws std::bad_alloc.
std::string LoadedModulePath(const void* address);

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
