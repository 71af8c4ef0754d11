// Error records on Windows: the records and the thread's current record are
// the system's (CreateErrorInfo, SetErrorInfo, GetErrorInfo of oleaut32).
// See error_info.h.
#include "platform/error_info.h"

#include "velmora/exports.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

thread_local IErrorInfo* t_seen = nullptr;
thread_local uint64_t t_generation = 0;

} // namespace

// The system keeps no count of the records set, so the reading compares the
// record the thread holds now with the one seen at the last reading: a
// different record is a new generation. The record is looked at by taking
// it and putting it back. A record installed after the last reading always
// differs from the one held then, which is still alive while it is
// replaced; only a call that sets two records in a row, the second at the
// address of the record held before the call, would go unnoticed.
uint64_t ErrorRecordGeneration() noexcept
{
    IErrorInfo* current = nullptr;
    if (GetErrorInfo(0, &current) == S_OK && current != nullptr) {
        SetErrorInfo(0, current);
        current->Release();
    } else {
        current = nullptr;
    }
    if (current != t_seen) {
        t_seen = current;
        ++t_generation;
    }
    return t_generation;
}

// The records belong to the system, which releases a thread's record when
// the thread ends; nothing of this library's is held.
void ReleaseThreadErrorRecord() noexcept { }

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
