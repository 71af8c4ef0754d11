// The PukAdminHelper object: see puk_admin_helper.h.
#include "component/puk_admin_helper.h"

#include "component/boundary_text.h"
#include "component/error_report.h"
#include "component/method_frame.h"
#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

CPukAdminHelper::CPukAdminHelper(IUnknown* outer) noexcept : TDispatchObject(outer) {}

CPukAdminHelper::~CPukAdminHelper() = default;

IUnknown* CPukAdminHelper::InterfaceFor(REFIID iid) noexcept
{
    if (iid == IID_IPukAdminHelper || iid == IID_IDispatch)
        return static_cast<IPukAdminHelper*>(this);
    if (iid == IID_ISupportErrorInfo)
        return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
}

HRESULT CPukAdminHelper::InterfaceSupportsErrorInfo(REFIID iid)
{
    return iid == IID_IPukAdminHelper ? S_OK : S_FALSE;
}

HRESULT CPukAdminHelper::Compute(BSTR Serial, BSTR DP, BSTR JN, BSTR* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
        const CBuffer serial = NarrowText(Serial);
        const CBuffer dp = NarrowText(DP);
        const CBuffer jn = NarrowText(JN);
        return E_NOTIMPL; // PUK computation
    });
}

HRESULT CPukAdminHelper::Generate(LONG GenSize, BSTR* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
        [[maybe_unused]] const LONG size = GenSize;
        return E_NOTIMPL; // PUK generation
    });
}

HRESULT CPukAdminHelper::Encode(BSTR New, BSTR Cert, BSTR* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
        const CBuffer puk = NarrowText(New);
        const CBuffer certificate = NarrowText(Cert);
        return E_NOTIMPL; // PUK encoding
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
