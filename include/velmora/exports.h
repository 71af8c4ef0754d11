// The C entry points of libvelmora.so: the module functions and the platform
// functions a host needs. Nothing else is exported.
//
// A host may link to the library or load it with dlopen and look the names
// up with dlsym; the PFN_ types below are the matching pointer types.
//
// On Windows velmora.dll exports the four module functions only (its .def
// file); the platform functions are the system's own (oleaut32, ole32),
// named here in this namespace as well.
#pragma once

#include <cstddef>

#include "velmora/interfaces.h"
#include "velmora/types.h"

#if defined(_WIN32)
#define VELMORA_API
#else
#define VELMORA_API __attribute__((visibility("default")))
#endif

namespace Kestrav::Platform::Security::Crypto::Velmora {

extern "C" {

// --- Module ---------------------------------------------------------------

// The class factory of clsid (cached for the life of the library), asked for
// iid (IID_IClassFactory or IID_IUnknown). CLASS_E_CLASSNOTAVAILABLE for a
// class the library does not implement; *object is null on failure.
VELMORA_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// S_OK when no object is alive and no server lock is held, else S_FALSE.
VELMORA_API HRESULT DllCanUnloadNow();
// Writes the application, class and type-library entries to the registry
// (see docs/platform-notes.md for its location). Stops at the first failure.
VELMORA_API HRESULT DllRegisterServer();
// Removes what DllRegisterServer wrote, leaving the shared roots in place.
VELMORA_API HRESULT DllUnregisterServer();

#if defined(_WIN32)
} // extern "C"

using ::CLSIDFromProgID;
using ::CoTaskMemAlloc;
using ::CoTaskMemFree;
using ::CreateErrorInfo;
using ::GetErrorInfo;
using ::ProgIDFromCLSID;
using ::SetErrorInfo;
using ::SysAllocString;
using ::SysAllocStringLen;
using ::SysFreeString;
using ::SysStringLen;
using ::VariantClear;
using ::VariantInit;

#else

// --- Automation strings ---------------------------------------------------

// A new string holding text up to its first 0 unit; null for null text or
// when memory runs out.
VELMORA_API BSTR SysAllocString(const OLECHAR* text);
// A new string of length units copied from text (left as zeros when text is
// null), followed by a 0 unit; null when memory runs out.
VELMORA_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// The length in units; 0 for null.
VELMORA_API UINT SysStringLen(BSTR text);
// Frees a string from SysAllocString(Len); null is ignored.
VELMORA_API void SysFreeString(BSTR text);

// --- Variants -------------------------------------------------------------

// Sets vt = VT_EMPTY (the value is not touched).
VELMORA_API void VariantInit(VARIANT* value);
// Frees what the variant owns (string, interface reference) and sets it
// VT_EMPTY. DISP_E_BADVARTYPE for a type code this interface does not know
// (the variant is left as it is); E_INVALIDARG for null.
VELMORA_API HRESULT VariantClear(VARIANT* value);

// --- Error records (one per thread) ---------------------------------------

// Hands the calling thread's record to the caller and clears it: S_OK with
// *record set, or S_FALSE with *record null when there is none. reserved
// must be 0.
VELMORA_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** record);
// Replaces the calling thread's record with record (AddRef'ed; null clears).
VELMORA_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* record);
// A new, empty record; query it for IID_IErrorInfo to install it.
VELMORA_API HRESULT CreateErrorInfo(ICreateErrorInfo** record);

// --- Registry lookups -----------------------------------------------------

// The class registered under a program identifier; CO_E_CLASSSTRING when
// none is.
VELMORA_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The program identifier registered for a class, allocated with
// CoTaskMemAlloc (free with CoTaskMemFree); REGDB_E_CLASSNOTREG when none is.
VELMORA_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

// --- Task memory ----------------------------------------------------------

VELMORA_API void* CoTaskMemAlloc(std::size_t size);
VELMORA_API void CoTaskMemFree(void* block);

} // extern "C"
#endif // _WIN32

using PFN_DllGetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();
using PFN_SysAllocString = BSTR (*)(const OLECHAR*);
using PFN_SysAllocStringLen = BSTR (*)(const OLECHAR*, UINT);
using PFN_SysStringLen = UINT (*)(BSTR);
using PFN_SysFreeString = void (*)(BSTR);
using PFN_VariantInit = void (*)(VARIANT*);
using PFN_VariantClear = HRESULT (*)(VARIANT*);
using PFN_GetErrorInfo = HRESULT (*)(ULONG, IErrorInfo**);
using PFN_SetErrorInfo = HRESULT (*)(ULONG, IErrorInfo*);
using PFN_CreateErrorInfo = HRESULT (*)(ICreateErrorInfo**);
using PFN_CLSIDFromProgID = HRESULT (*)(LPCOLESTR, CLSID*);
using PFN_ProgIDFromCLSID = HRESULT (*)(REFCLSID, LPOLESTR*);
using PFN_CoTaskMemAlloc = void* (*)(std::size_t);
using PFN_CoTaskMemFree = void (*)(void*);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
