// Names and meanings of the results the command prints: the request check
// codes and the HRESULTs a host meets. The texts match docs/result-codes.md.
#pragma once

#include <cstdint>
#include <string>

namespace velmora_cli {

struct CheckResultInfo {
    int32_t value;
    const char* name;
    const char* meaning;
};

// The entry for a check result, or null for a value outside the table.
const CheckResultInfo* FindCheckResult(int32_t value);
// "chkInvalidO (7): organisation differs"; unknown values print as numbers.
std::string DescribeCheckResult(int32_t value);

// The symbolic name of a well-known HRESULT ("E_INVALIDARG"), or null.
const char* HResultName(int32_t hr);
// The message the card administration reports with a code 0x80000001 to
// 0x80000014, or null for other values (used when no error record came back).
const char* TokenMessage(int32_t hr);
// "0x80070057 (E_INVALIDARG)" or "0x80000003".
std::string FormatHResult(int32_t hr);

} // namespace velmora_cli
