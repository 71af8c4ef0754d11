// Result codes of the Velmora binary interface and the outcome codes of the
// request checks.
#pragma once

#include "velmora/types.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

constexpr HRESULT MakeHResult(uint32_t value) noexcept { return static_cast<HRESULT>(value); }

#if !defined(_WIN32)
// On Windows these are the SDK's macros (winerror.h), with the same values.
constexpr bool SUCCEEDED(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) noexcept { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeHResult(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802B);
#else
static_assert(S_OK == 0 && S_FALSE == 1 && E_FAIL == MakeHResult(0x80004005) &&
              E_INVALIDARG == MakeHResult(0x80070057) &&
              DISP_E_EXCEPTION == MakeHResult(0x80020009) &&
              CO_E_CLASSSTRING == MakeHResult(0x800401F3));
#endif // _WIN32

// Failures of PukAdmin (each with an error record): 0x80000000 + n for entry n
// of the token message table, and 0x80000014 for a smart-card library that
// cannot be loaded. Failures of PukAdminHelper are E_INVALIDARG with a record.
inline constexpr HRESULT VELMORA_E_TOKEN_FIRST = MakeHResult(0x80000001);
inline constexpr HRESULT VELMORA_E_TOKEN_LAST = MakeHResult(0x80000013);
inline constexpr HRESULT VELMORA_E_LIBRARY_NOT_INSTALLED = MakeHResult(0x80000014);

// The outcome of a Pkcs10Checker check, returned with S_OK (32 bits).
enum EPkcs10CheckResult : int32_t {
    chkOK = 0,                       // the request passed every check
    chkInvalidB64 = 1,               // the text is not valid Base64
    chkInvalidBER = 2,               // the decoded bytes are not valid BER
    chkNotPkcs10 = 3,                // not a PKCS#10 certification request
    chkBadSignature = 4,             // the self-signature does not verify
    chkInvalidSubject = 5,           // subject or custom attributes missing or malformed
    chkInvalidCN = 6,                // common name differs
    chkInvalidO = 7,                 // organisation differs
    chkInvalidOU = 8,                // organisational unit differs
    chkInvalidL = 9,                 // locality differs
    chkInvalidE = 10,                // e-mail address differs
    chkInvalidC = 11,                // country differs
    chkInvalidUserID = 12,           // user identifier differs
    chkInvalidLegalSubjectID = 13,   // legal-subject identifier differs
    chkInvalidPersonalID = 14,       // personal identifier differs
    chkInvalidTransactionLimit = 15, // transaction limit differs
    chkInvalidPublicKey = 16,        // a renewal's key differs from the renewed certificate's
    chkInvalidCert = 17, // the renewed certificate is unreadable, unsigned or incomplete
};
static_assert(sizeof(EPkcs10CheckResult) == 4);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
