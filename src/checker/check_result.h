// EPkcs10CheckResult, the outcome of every request check, is part of the
// binary interface (velmora/results.h); the checker adds its count.
#pragma once

#include "velmora/results.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Codes run from chkOK (0) to chkInvalidCert (17).
inline constexpr int32_t kPkcs10CheckResultCount = chkInvalidCert + 1;

} // namespace Kestrav::Platform::Security::Crypto::Velmora
