// The frame of every interface method: any exception that leaves the body
// (exhausted memory, a failed conversion) becomes E_OUTOFMEMORY, with no error
// record set by the frame.
#pragma once

#include "velmora/results.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace Detail {
// Test seam: when set, called inside every frame before the body runs, so a
// test can make any method throw (std::bad_alloc). Null in production.
extern void (*g_methodFrameFault)();
} // namespace Detail

// Runs body (returning HRESULT) and maps every exception to E_OUTOFMEMORY.
template <class Body>
[[nodiscard]] HRESULT MethodFrame(Body&& body) noexcept
{
    try {
        if (Detail::g_methodFrameFault != nullptr)
            Detail::g_methodFrameFault();
        return body();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
