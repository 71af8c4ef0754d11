// Error records: the object behind CreateErrorInfo, and the calling thread's
// current record behind SetErrorInfo and GetErrorInfo (exports.h).
//
// A record is one reference-counted object answering IErrorInfo and
// ICreateErrorInfo. Each thread holds at most one current record; a thread
// that ends releases its record. Records are implemented in this library, so
// a host releases every record it took before it unloads the library.
#pragma once

#include "velmora/types.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// Counts the records installed on the calling thread (every SetErrorInfo with
// a record). Comparing two readings tells whether a call in between set a
// record of its own.
uint64_t ErrorRecordGeneration() noexcept;

// Releases the calling thread's record; at unload, with the thread that
// unloads (other threads release theirs when they end).
void ReleaseThreadErrorRecord() noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
