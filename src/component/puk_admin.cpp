// The PukAdmin object: see puk_admin.h.
#include "component/puk_admin.h"

#include "component/boundary_text.h"
#include "component/error_report.h"
#include "component/method_frame.h"
#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

CPukAdmin::CPukAdmin(IUnknown* outer) noexcept : TDispatchObject(outer) {}

CPukAdmin::~CPukAdmin() = default;

IUnknown* CPukAdmin::InterfaceFor(REFIID iid) noexcept
{
    if (iid == IID_IPukAdmin || iid == IID_IDispatch)
        return static_cast<IPukAdmin*>(this);
    if (iid == IID_ISupportErrorInfo)
        return static_cast<ISupportErrorInfo*>(this);
    if (iid == IID_IObjectSafety)
        return static_cast<IObjectSafety*>(this);
    return nullptr;
}

bool CPukAdmin::Answers(REFIID iid) noexcept
{
    return iid == IID_IUnknown || InterfaceFor(iid) != nullptr;
}

HRESULT CPukAdmin::InterfaceSupportsErrorInfo(REFIID iid)
{
    return iid == IID_IPukAdmin ? S_OK : S_FALSE;
}

HRESULT CPukAdmin::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled)
{
    if (supported == nullptr || enabled == nullptr)
        return E_POINTER;
    if (!Answers(iid)) {
        *supported = 0;
        *enabled = 0;
        return E_NOINTERFACE;
    }
    *supported = kSupportedSafety;
    *enabled = safety_;
    return S_OK;
}

HRESULT CPukAdmin::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    if (!Answers(iid))
        return E_NOINTERFACE;
    if ((mask & ~kSupportedSafety) != 0)
        return E_FAIL;
    safety_ = (mask & enabled) | (~mask & safety_);
    return S_OK;
}

HRESULT CPukAdmin::ChangePuk(BSTR OldPuk, BSTR NewPuk)
{
    return MethodFrame([&]() -> HRESULT {
        const CBuffer oldPuk = NarrowText(OldPuk);
        const CBuffer newPuk = NarrowText(NewPuk);
        return E_NOTIMPL; // token: PUK operations
    });
}

HRESULT CPukAdmin::CloseSession()
{
    return MethodFrame([&]() -> HRESULT {
        return E_NOTIMPL; // token: session
    });
}

HRESULT CPukAdmin::get_PukRepaired(VARIANT_BOOL* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        return E_NOTIMPL; // token: PUK operations
    });
}

HRESULT CPukAdmin::get_SessionOpen(VARIANT_BOOL* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        return E_NOTIMPL; // token: session
    });
}

HRESULT CPukAdmin::get_Serial(BSTR* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        return E_NOTIMPL; // token: session
    });
}

HRESULT CPukAdmin::OpenSession()
{
    return MethodFrame([&]() -> HRESULT {
        return E_NOTIMPL; // token: session
    });
}

HRESULT CPukAdmin::SwitchPuk(BSTR NewPuk)
{
    return MethodFrame([&]() -> HRESULT {
        const CBuffer newPuk = NarrowText(NewPuk);
        return E_NOTIMPL; // token: PUK operations
    });
}

HRESULT CPukAdmin::UnblockCard(BSTR Puk, BSTR NewUsername, BSTR NewPassword, BSTR NewPin)
{
    return MethodFrame([&]() -> HRESULT {
        const CBuffer puk = NarrowText(Puk);
        const CBuffer username = NarrowText(NewUsername);
        const CBuffer password = NarrowText(NewPassword);
        const CBuffer pin = NarrowText(NewPin);
        return E_NOTIMPL; // token: PUK operations
    });
}

HRESULT CPukAdmin::get_DefaultCryptoLibrary(BSTR* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        return E_NOTIMPL; // token: module loading
    });
}

HRESULT CPukAdmin::put_DefaultCryptoLibrary(BSTR newVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (newVal == nullptr)
            return E_POINTER;
        const CBuffer library = NarrowText(newVal);
        return E_NOTIMPL; // token: module loading
    });
}

HRESULT CPukAdmin::get_base64Cert(BSTR* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        return E_NOTIMPL; // token: session
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
