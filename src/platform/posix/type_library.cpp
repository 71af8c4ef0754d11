// No platform type library here: see type_library.h. The library's own type
// description answers and is registered instead.
#include "platform/type_library.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

ITypeInfo* ModuleTypeInfo(REFIID) noexcept { return nullptr; }

HRESULT RegisterModuleTypeLibrary() noexcept { return S_FALSE; }

HRESULT UnregisterModuleTypeLibrary() noexcept { return S_FALSE; }

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
