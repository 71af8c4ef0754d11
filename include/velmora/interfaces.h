// Interfaces of the Velmora binary interface.
//
// Each interface is an abstract class of pure virtual functions with single
// inheritance and no destructor: its vtable is the array of its functions in
// declaration order, after those of its base. Ownership follows the usual
// rules: [in] arguments stay the caller's; an [out] string or interface is
// the caller's to free (SysFreeString) or release; an [out] value is written
// only when the call succeeds unless stated otherwise.
#pragma once

#include "velmora/results.h"
#include "velmora/types.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

#if defined(_WIN32)
// The platform's own interfaces (the SDK's declarations, same slots).
using ::FUNCDESC;
using ::HREFTYPE;
using ::IClassFactory;
using ::ICreateErrorInfo;
using ::IDispatch;
using ::IErrorInfo;
using ::INVOKEKIND;
using ::IObjectSafety;
using ::ISupportErrorInfo;
using ::ITypeComp;
using ::ITypeInfo;
using ::ITypeLib;
using ::IUnknown;
using ::TYPEATTR;
using ::VARDESC;
#else
struct ITypeInfo;

struct IUnknown {
    // Sets *object to an AddRef'ed pointer for iid (S_OK) or to null
    // (E_NOINTERFACE; E_POINTER when object is null).
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IDispatch : IUnknown {
    // *count = 1: every object describes its interface.
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    // index must be 0; *info is the caller's to release.
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    // iid must be IID_NULL. names[0] is a member name, names[1..] names of its
    // parameters, all matched without regard to ASCII case. Unknown names get
    // DISPID_UNKNOWN and the result DISP_E_UNKNOWNNAME.
    virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID lcid,
                                  DISPID* ids) = 0;
    // Calls a member by DISPID with arguments coerced to its parameter types.
    // When the member fails, returns DISP_E_EXCEPTION and, if exception is not
    // null, fills it (scode = the member's result, source and description
    // from the error record the failure set; the caller frees the strings).
    // argError receives the index in rgvarg of an argument that was refused.
    virtual HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
};

// Opaque records of the type-description interface. This library hands out
// type information for names, documentation and late binding only; the calls
// that would return these records answer E_NOTIMPL.
struct TYPEATTR;
struct FUNCDESC;
struct VARDESC;
struct ITypeComp;
struct ITypeLib;
using HREFTYPE = DWORD;
enum INVOKEKIND : int32_t {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};

// Type information of one interface (slots in the platform's order).
struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;              // E_NOTIMPL
    virtual HRESULT GetTypeComp(ITypeComp** binder) = 0;                 // E_NOTIMPL
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** description) = 0; // E_NOTIMPL
    virtual HRESULT GetVarDesc(UINT index, VARDESC** description) = 0;   // E_NOTIMPL
    // names[0] = the member's name, then its parameter names; at most max.
    virtual HRESULT GetNames(MEMBERID member, BSTR* names, UINT max, UINT* count) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* type) = 0; // E_NOTIMPL
    virtual HRESULT GetImplTypeFlags(UINT index, int* flags) = 0;         // E_NOTIMPL
    // As IDispatch::GetIDsOfNames.
    virtual HRESULT GetIDsOfNames(OLECHAR** names, UINT count, MEMBERID* ids) = 0;
    // As IDispatch::Invoke on instance, which must be a pointer to the
    // interface this type information describes.
    virtual HRESULT Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
    // MEMBERID -1 describes the interface itself. Any pointer may be null.
    virtual HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* docString,
                                     DWORD* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT GetDllEntry(MEMBERID member, INVOKEKIND kind, BSTR* dllName, BSTR* name,
                                WORD* ordinal) = 0;                      // E_NOTIMPL
    virtual HRESULT GetRefTypeInfo(HREFTYPE type, ITypeInfo** info) = 0; // E_NOTIMPL
    virtual HRESULT AddressOfMember(MEMBERID member, INVOKEKIND kind,
                                    void** address) = 0;                            // E_NOTIMPL
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0; // E_NOTIMPL
    virtual HRESULT GetMops(MEMBERID member, BSTR* mops) = 0;                       // E_NOTIMPL
    virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;      // E_NOTIMPL
    virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* description) = 0;
    virtual void ReleaseVarDesc(VARDESC* description) = 0;
};

struct IClassFactory : IUnknown {
    // outer null: a plain object. outer not null: an object aggregated by
    // outer; iid must then be IID_IUnknown (else CLASS_E_NOAGGREGATION) and
    // *object is the inner, non-delegating unknown.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Non-zero adds a lock on the library, zero removes one.
    virtual HRESULT LockServer(int lock) = 0;
};

struct ISupportErrorInfo : IUnknown {
    // S_OK for the object's own interface, S_FALSE for any other.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

// An error record: the interface that failed, the program identifier of the
// object (the source), a description, no help file.
struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;           // caller frees; null when absent
    virtual HRESULT GetDescription(BSTR* description) = 0; // caller frees
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;       // caller frees; null when absent
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;           // copied
    virtual HRESULT SetDescription(LPOLESTR description) = 0; // copied
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;       // copied
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

struct IObjectSafety : IUnknown {
    // *supported = 3, *enabled = the current options; for an interface the
    // object lacks both are 0 and the result is E_NOINTERFACE.
    virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
    // current = (mask & enabled) | (~mask & current); a mask above 3 gives E_FAIL.
    virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;
};

#endif // _WIN32

// Smart-card administration through a PKCS#11 module. Every failure sets an
// error record (source "Velmora.PukAdmin.1", interface IID_IPukAdmin) except
// E_POINTER and E_OUTOFMEMORY.
struct IPukAdmin : IDispatch {
    virtual HRESULT ChangePuk(BSTR OldPuk, BSTR NewPuk) = 0; // DISPID 1
    virtual HRESULT CloseSession() = 0;                      // DISPID 2
    virtual HRESULT get_PukRepaired(VARIANT_BOOL* pVal) = 0; // DISPID 3
    virtual HRESULT get_SessionOpen(VARIANT_BOOL* pVal) = 0; // DISPID 4
    virtual HRESULT get_Serial(BSTR* pVal) = 0;              // DISPID 5
    virtual HRESULT OpenSession() = 0;                       // DISPID 6
    virtual HRESULT SwitchPuk(BSTR NewPuk) = 0;              // DISPID 7
    virtual HRESULT UnblockCard(BSTR Puk, BSTR NewUsername, BSTR NewPassword,
                                BSTR NewPin) = 0;             // DISPID 8
    virtual HRESULT get_DefaultCryptoLibrary(BSTR* pVal) = 0; // DISPID 9
    // The module's file name; a null string is refused.
    virtual HRESULT put_DefaultCryptoLibrary(BSTR newVal) = 0; // DISPID 9
    virtual HRESULT get_base64Cert(BSTR* pVal) = 0;            // DISPID 10
};

// Checks of PKCS#10 requests. Outcomes are EPkcs10CheckResult codes returned
// with S_OK; this interface sets no error records.
struct IPkcs10Checker : IDispatch {
    // DISPID 1. VerifySignature is optional through IDispatch (default true).
    virtual HRESULT CheckEnroll(BSTR Pkcs10, BSTR UserId, BSTR CommonName, BSTR Organization,
                                BSTR OrgUnit, BSTR Locality, BSTR Email, BSTR Country,
                                BSTR LegalSubjectId, BSTR PersonalId, BSTR TransactionLimit,
                                VARIANT_BOOL VerifySignature, EPkcs10CheckResult* Retv) = 0;
    // DISPID 2. Expiry is [in, out]. VerifySignature optional (default true).
    virtual HRESULT CheckRenew(BSTR Pkcs10, BSTR OldCert, DATE* Expiry,
                               VARIANT_BOOL VerifySignature, EPkcs10CheckResult* Retv) = 0;
    virtual HRESULT ExtractCommonName(BSTR Pkcs10, BSTR* Retv) = 0; // DISPID 3
    virtual HRESULT AddCaCert(BSTR CaCert) = 0;                     // DISPID 4
};

// The checks of IPkcs10Checker under a choice of algorithm policy: the four
// inherited methods keep their DISPIDs, results and codes, and verify
// signatures and accept CA keys as the object's policy allows. Outcomes are
// EPkcs10CheckResult codes returned with S_OK; this interface sets no error
// records.
struct IPkcs10Checker2 : IPkcs10Checker {
    // DISPID 5. 0 = classic (md2, md4, md5, sha1 with RSA keys of at most
    // 2048 bits, as IPkcs10Checker), 1 = modern (classic plus SHA-2, RSA-PSS,
    // RSA keys up to 8192 bits and ECDSA on P-256 and P-384; the default),
    // 2 = strict (the modern algorithms without md2, md4, md5 and sha1). Any
    // other value gives E_INVALIDARG and leaves the policy unchanged.
    virtual HRESULT get_AlgorithmPolicy(LONG* pVal) = 0;
    virtual HRESULT put_AlgorithmPolicy(LONG newVal) = 0;
    // DISPID 6. The reason, in words an operator can act on, why the last of
    // the four methods did not return chkOK (a refused request, renewal, CA
    // certificate or common name); empty initially and after a call that
    // returned chkOK or succeeded.
    virtual HRESULT get_LastRefusal(BSTR* pVal) = 0;
};

// The issuing side's PUK operations. Every failure sets an error record
// (source "Velmora.PukAdminHelper.1", interface IID_IPukAdminHelper) except
// E_POINTER and E_OUTOFMEMORY.
struct IPukAdminHelper : IDispatch {
    virtual HRESULT Compute(BSTR Serial, BSTR DP, BSTR JN, BSTR* Retv) = 0; // DISPID 1
    virtual HRESULT Generate(LONG GenSize, BSTR* Retv) = 0;                 // DISPID 2
    virtual HRESULT Encode(BSTR New, BSTR Cert, BSTR* Retv) = 0;            // DISPID 3
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
