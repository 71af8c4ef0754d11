// The state of this library as the Windows loader sees it: captured by
// DllMain (dll_main.cpp).
#pragma once

#include "velmora/types.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// The library's module handle; null before DllMain has run (a program that
// links the platform code statically).
HMODULE ThisModule() noexcept;

// True once DllMain has been told to detach: from then on the loader lock
// is held and the process may be ending.
bool IsModuleDetaching() noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
