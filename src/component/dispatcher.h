// Late binding from the type description: the work behind IDispatch and
// ITypeInfo of the three objects.
//
// Names match without regard to ASCII case. Invoke finds the member by DISPID
// and invocation kind, takes positional arguments (in reverse order in
// rgvarg) and named ones (by parameter index; a property put takes its value
// as the named argument DISPID_PROPERTYPUT), fills omitted optional
// arguments (absent, or VT_ERROR with DISP_E_PARAMNOTFOUND) with their
// defaults, coerces each argument to its parameter's type
// (platform/variant_change_type.h), calls the member through the vtable and
// returns its retval in *result. An [in, out] DATE passed by reference
// (VT_DATE | VT_BYREF, or a VT_VARIANT | VT_BYREF) receives the member's
// value back when the member succeeds.
//
// When the member fails, Invoke returns DISP_E_EXCEPTION and, when exception
// is not null, fills it: scode = the member's result, and the source,
// description and help of the error record the member set during this call
// (the record is then taken from the thread). Argument faults return the
// DISP_E_* result, with *argError = the index in rgvarg of the argument.
#pragma once

#include "component/type_library.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

[[nodiscard]] HRESULT DispatchGetIDsOfNames(const SInterfaceDescription& description,
                                            OLECHAR** names, UINT count, DISPID* ids) noexcept;

[[nodiscard]] HRESULT DispatchInvoke(const SInterfaceDescription& description, IDispatch* instance,
                                     DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argError) noexcept;

// The type information object of an interface (lives as long as the library).
ITypeInfo* TypeInfoOf(const SInterfaceDescription& description) noexcept;

// IDispatch::GetTypeInfoCount, GetTypeInfo, GetIDsOfNames and Invoke as every
// object answers them (iid must be IID_NULL for the last two).
[[nodiscard]] HRESULT DispatchGetTypeInfoCount(UINT* count) noexcept;
[[nodiscard]] HRESULT DispatchGetTypeInfo(const SInterfaceDescription& description, UINT index,
                                          ITypeInfo** info) noexcept;
[[nodiscard]] HRESULT DispatchGetIDsOfNames(const SInterfaceDescription& description, REFIID iid,
                                            OLECHAR** names, UINT count, DISPID* ids) noexcept;
[[nodiscard]] HRESULT DispatchInvoke(const SInterfaceDescription& description, IDispatch* instance,
                                     DISPID member, REFIID iid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception,
                                     UINT* argError) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora
