// Coercion of automation arguments to the types of the component's
// parameters, the way the platform's VariantChangeType converts them.
//
// Every function reads a variant as a script host passes it: by value, by
// reference (VT_type | VT_BYREF), or as a reference to a variant
// (VT_VARIANT | VT_BYREF), unwrapped up to two levels. An object
// (VT_DISPATCH, or VT_UNKNOWN that answers IDispatch) stands for its default
// value (DISPID_VALUE). On failure the output is unchanged and the result is
// DISP_E_TYPEMISMATCH (no conversion exists), DISP_E_OVERFLOW (out of range)
// or DISP_E_BADVARTYPE (a type code this interface does not know).
#pragma once

#include "velmora/types.h"

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

// To a string. A VT_BSTR is handed over as it is (*owned = false, the
// variant keeps it); anything else becomes a new string (*owned = true, the
// caller frees it): VT_EMPTY the empty string, numbers their decimal text
// (doubles with 15 significant digits), VT_BOOL "-1" or "0". VT_NULL, dates
// and errors give DISP_E_TYPEMISMATCH. E_OUTOFMEMORY when memory runs out.
[[nodiscard]] HRESULT CoerceToString(const VARIANT& value, BSTR* out, bool* owned) noexcept;

// To a 32-bit integer: integers of any width, floating values and dates
// rounded half to even, numeric strings (optional sign, digits, fraction,
// exponent, surrounding spaces), VT_BOOL (-1 or 0), VT_EMPTY (0).
[[nodiscard]] HRESULT CoerceToLong(const VARIANT& value, LONG* out) noexcept;

// To a flag: VT_BOOL, any number (non-zero is true), "True" or "False" in any
// case, a numeric string, VT_EMPTY (false). True is VARIANT_TRUE (-1).
[[nodiscard]] HRESULT CoerceToBool(const VARIANT& value, VARIANT_BOOL* out) noexcept;

// To a date: VT_DATE, any number (days), VT_BOOL, VT_EMPTY (0).
[[nodiscard]] HRESULT CoerceToDate(const VARIANT& value, DATE* out) noexcept;

// The variant a by-reference argument designates: follows VT_VARIANT |
// VT_BYREF (up to two levels); null for a null reference.
VARIANT* ReferencedVariant(VARIANT* value) noexcept;

// True for VT_ERROR with DISP_E_PARAMNOTFOUND, also by reference: how a
// script marks an omitted optional argument.
[[nodiscard]] bool IsMissingArgument(const VARIANT& value) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
