// The PukAdminHelper object: see puk_admin_helper.h.
#include "component/puk_admin_helper.h"

#include "component/boundary_text.h"
#include "component/method_frame.h"
#include "pukhelper/puk_computation.h"
#include "pukhelper/puk_encoding.h"
#include "pukhelper/puk_generation.h"
#include "runtime/error_report.h"
#include "velmora/guids.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

namespace {
// The bytes of a narrow text buffer before its terminator.
uint32_t TextLength(const CBuffer& text) noexcept
{
    // Counted up to the first zero byte, so anything after an embedded zero is not passed on; the
    // count is narrowed to 32 bits.
    return static_cast<uint32_t>(std::strlen(text.GetString()));
}
} // namespace

CPukAdminHelper::CPukAdminHelper(IUnknown* outer) noexcept : TDispatchObject(outer) { }

CPukAdminHelper::~CPukAdminHelper() = default;

IUnknown* CPukAdminHelper::InterfaceFor(REFIID iid) noexcept
{
    // Unlike PukAdmin, this object offers no IObjectSafety.
    if (iid == IID_IPukAdminHelper || iid == IID_IDispatch)
        return static_cast<IPukAdminHelper*>(this);
    if (iid == IID_ISupportErrorInfo)
        return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
}

HRESULT CPukAdminHelper::InterfaceSupportsErrorInfo(REFIID iid)
{
    // IDispatch shares the IPukAdminHelper pointer but still gets S_FALSE here.
    return iid == IID_IPukAdminHelper ? S_OK : S_FALSE;
}

HRESULT CPukAdminHelper::Compute(BSTR Serial, BSTR DP, BSTR JN, BSTR* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        // The output pointer is checked before any argument is converted, so a null Retv fails
        // fast with no error record of its own.
        if (Retv == nullptr)
            return E_POINTER;
        const CBuffer serial = NarrowText(Serial);
        const CBuffer dp = NarrowText(DP);
        const CBuffer jn = NarrowText(JN);
        CBuffer puk;
        // The serial is passed with its length; DP and JN go only as zero-terminated strings.
        const HRESULT hr =
            ComputePuk(serial.GetString(), TextLength(serial), dp.GetString(), jn.GetString(), puk);
        // On failure *Retv is left as the caller gave it; it is written only on success.
        if (FAILED(hr))
            return hr;
        *Retv = NewAutomationString(puk);
        return S_OK;
    });
}

HRESULT CPukAdminHelper::Generate(LONG GenSize, BSTR* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
        CBuffer puk;
        // A negative size, or one whose random bytes no buffer can hold,
        // counts as memory that cannot be had (no record); a generator
        // without entropy reports E_FAIL with a record.
        const HRESULT hr = GeneratePuk(GenSize, puk);
        // GeneratePuk's code, including E_OUTOFMEMORY for a negative size, is returned without
        // writing *Retv.
        if (FAILED(hr))
            return hr;
        *Retv = NewAutomationString(puk);
        return S_OK;
    });
}

HRESULT CPukAdminHelper::Encode(BSTR New, BSTR Cert, BSTR* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
        const CBuffer puk = NarrowText(New);
        const CBuffer certificate = NarrowText(Cert);
        CBuffer cipher;
        // The PUK goes with its byte length, the certificate as a zero-terminated string; the
        // encoded result comes back in cipher.
        const HRESULT hr =
            EncodePuk(puk.GetString(), TextLength(puk), certificate.GetString(), cipher);
        if (FAILED(hr))
            return hr;
        *Retv = NewAutomationString(cipher);
        return S_OK;
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
