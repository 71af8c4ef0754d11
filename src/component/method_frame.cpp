// The method frame: see method_frame.h.
#include "component/method_frame.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Detail {

void (*g_methodFrameFault)() = nullptr;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Detail
