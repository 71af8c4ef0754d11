// Windows has no fork: the generation never changes. See fork_guard.h.
#include "platform/fork_guard.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

uint32_t GetForkGeneration() noexcept { return 0; }

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
