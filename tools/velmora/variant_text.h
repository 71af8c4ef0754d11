// Automation values as the command shows and reads them: variants as text
// and JSON, typed arguments of "velmora call", and DATE values.
#pragma once

#include "com.h"
#include "json.h"

#include <string>

namespace velmora_cli {

// "2031-06-15 12:00:00" for a DATE (days since 1899-12-30); the value is a
// local or UTC time as the caller knows it.
std::string FormatDate(vm::DATE date);
// Parses "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (or with a "T"); false otherwise.
bool ParseDate(const std::string& text, vm::DATE& out);

// The type name of a variant type code ("BSTR", "I4|BYREF", ...).
std::string VarTypeName(vm::VARTYPE vt);
// The value as text (strings unquoted, booleans true/false, dates formatted).
std::string VariantText(const vm::VARIANT& value);
Json VariantJson(const vm::VARIANT& value);

// One argument of "velmora call": TYPE:VALUE with TYPE one of str, int,
// long, double, bool, date, null, empty, missing; a word without a known
// prefix is a string. "ref:" before any of them passes the value by
// reference (VT_BYREF | VT_VARIANT), as script hosts pass variables.
// Throws UsageError for a malformed value.
void ParseArgument(const std::string& word, vm::VARIANT& out, bool& byRef);

} // namespace velmora_cli
