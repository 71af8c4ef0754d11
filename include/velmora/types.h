// Scalar and structure types of the Velmora binary interface.
//
// On Windows these are the automation platform's own types (the SDK's
// headers), brought into this namespace, so that the objects are genuine
// automation objects. Elsewhere the library defines them itself with the
// same layouts, so that a host written against these headers reads like an
// automation host. Every structure below is checked against its expected
// size and field offsets (64-bit Linux and 64-bit Windows).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first: the others build on it.
#include <windows.h>

#include <oaidl.h>
#include <objsafe.h>
#include <ole2.h>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using ::BSTR;
using ::CLSID;
using ::DATE;
using ::DISPID;
using ::DISPPARAMS;
using ::DWORD;
using ::EXCEPINFO;
using ::GUID;
using ::HRESULT;
using ::IID;
using ::LCID;
using ::LONG;
using ::LPCOLESTR;
using ::LPOLESTR;
using ::MEMBERID;
using ::OLECHAR;
using ::SCODE;
using ::UINT;
using ::ULONG;
using ::VARIANT;
using ::VARIANT_BOOL;
using ::VARIANTARG;
using ::VARTYPE;
using ::WORD;
// The type codes (VT_EMPTY, VT_BSTR, ...), also as Velmora::VT_*.
using enum ::VARENUM;
// IID_NULL is the SDK's macro for GUID_NULL.
using ::GUID_NULL;
// REFGUID, REFIID and REFCLSID are the SDK's macros (const GUID&).

} // namespace Kestrav::Platform::Security::Crypto::Velmora

// Text literals of automation strings: OLESTR("text") (the SDK's macro, L"text").

#else // !_WIN32

namespace Kestrav::Platform::Security::Crypto::Velmora {

using HRESULT = int32_t;
using LONG = int32_t;
using SCODE = int32_t;
using DISPID = int32_t;
using MEMBERID = DISPID;
using ULONG = uint32_t;
using DWORD = uint32_t;
using LCID = uint32_t;
using UINT = unsigned int;
using WORD = uint16_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
// Days since 1899-12-30 00:00; the fraction is the time of day.
using DATE = double;
// One UTF-16 code unit.
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// An automation string: points at the first character of an allocation that
// holds the byte length (uint32_t) just before the characters and a 0 unit
// after them. A null BSTR is the empty string. Allocated and freed only with
// SysAllocString, SysAllocStringLen and SysFreeString (exports.h).
using BSTR = OLECHAR*;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b) noexcept
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
constexpr bool IsEqualGUID(REFGUID a, REFGUID b) noexcept { return a == b; }

inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Variant type codes.
enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct IUnknown;
struct IDispatch;

// 24 bytes: the type code, three reserved words, a 16-byte value.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        int64_t llVal;        // VT_I8
        uint64_t ullVal;      // VT_UI8
        LONG lVal;            // VT_I4
        uint8_t bVal;         // VT_UI1
        int16_t iVal;         // VT_I2
        float fltVal;         // VT_R4
        double dblVal;        // VT_R8
        VARIANT_BOOL boolVal; // VT_BOOL
        SCODE scode;          // VT_ERROR
        DATE date;            // VT_DATE
        BSTR bstrVal;         // VT_BSTR (owned by the variant)
        IUnknown* punkVal;    // VT_UNKNOWN (one reference owned)
        IDispatch* pdispVal;  // VT_DISPATCH (one reference owned)
        int8_t cVal;          // VT_I1
        uint16_t uiVal;       // VT_UI2
        ULONG ulVal;          // VT_UI4
        int intVal;           // VT_INT
        unsigned int uintVal; // VT_UINT
        // By reference (VT_BYREF | type): the variant owns nothing.
        LONG* plVal;
        int16_t* piVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        DATE* pdate;
        BSTR* pbstrVal;
        VARIANT* pvarVal;
        void* byref;
        uint64_t reserved[2];
    };
};
using VARIANTARG = VARIANT;

// Arguments of IDispatch::Invoke, in reverse order: rgvarg[cArgs - 1] is the
// first positional argument; named arguments come first in rgvarg.
struct DISPPARAMS {
    VARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// Filled by IDispatch::Invoke when it returns DISP_E_EXCEPTION; the caller
// frees the three strings (SysFreeString).
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

// IDispatch::Invoke flags and special dispatch identifiers.
enum : WORD {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
    DISPATCH_PROPERTYPUTREF = 8,
};
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

// IObjectSafety options.
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 1;
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 2;

} // namespace Kestrav::Platform::Security::Crypto::Velmora

// Text literals of automation strings: OLESTR("text") is u"text", as the
// platform's macro is L"text" where OLECHAR is wchar_t.
#ifndef OLESTR
#define OLESTR(text) u##text
#endif

#endif // _WIN32

namespace Kestrav::Platform::Security::Crypto::Velmora {

static_assert(sizeof(GUID) == 16);
static_assert(offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
              offsetof(GUID, Data4) == 8);
static_assert(sizeof(OLECHAR) == 2);
static_assert(sizeof(HRESULT) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4 &&
              sizeof(DWORD) == 4 && sizeof(VARIANT_BOOL) == 2 && sizeof(DATE) == 8);
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, lVal) == 8 && offsetof(VARIANT, bstrVal) == 8);
static_assert(sizeof(void*) == 8, "the binary interface is defined for 64-bit platforms");
static_assert(sizeof(DISPPARAMS) == 24);
static_assert(offsetof(DISPPARAMS, rgdispidNamedArgs) == 8 && offsetof(DISPPARAMS, cArgs) == 16 &&
              offsetof(DISPPARAMS, cNamedArgs) == 20);
static_assert(sizeof(EXCEPINFO) == 64);
static_assert(offsetof(EXCEPINFO, wReserved) == 2 && offsetof(EXCEPINFO, bstrSource) == 8 &&
              offsetof(EXCEPINFO, bstrDescription) == 16 &&
              offsetof(EXCEPINFO, bstrHelpFile) == 24 && offsetof(EXCEPINFO, dwHelpContext) == 32 &&
              offsetof(EXCEPINFO, pvReserved) == 40 &&
              offsetof(EXCEPINFO, pfnDeferredFillIn) == 48 && offsetof(EXCEPINFO, scode) == 56);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
