// Automation strings (BSTR): the allocation behind SysAllocString and
// friends, declared in include/velmora/exports.h.
//
// Layout: a uint32_t byte length, the UTF-16 units, a 0 unit; the BSTR points
// at the first unit. SysFreeString wipes the whole allocation before it is
// released, so text that held a PIN or a PUK does not stay behind.
#pragma once

#include "velmora/types.h"

#include <cstddef>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// The most units one string may hold (its byte length must fit in 32 bits).
inline constexpr std::size_t kMaxAutomationStringUnits = 0x7FFFFFF0;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
