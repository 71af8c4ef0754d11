// The PukAdmin object: see puk_admin.h.
#include "component/puk_admin.h"

#include "component/boundary_text.h"
#include "component/error_report.h"
#include "component/method_frame.h"
#include "platform/critical_section.h"
#include "token/token_admin.h"
#include "velmora/guids.h"

#include <map>
#include <memory>
#include <mutex>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

namespace {

// The token state of each live object (module, session, what was read from
// the card), made on the object's first call and destroyed with the object.
// Each state is used only by its own object's thread; the table itself is
// shared by all objects and locked.
class CTokenStates {
public:
    CTokenAdmin& Of(const CPukAdmin* object)
    {
        std::lock_guard<Platform::CCriticalSection> guard(lock_);
        std::unique_ptr<CTokenAdmin>& state = states_[object];
        if (state == nullptr)
            state = std::make_unique<CTokenAdmin>();
        return *state;
    }

    // Destroys the object's state (closing an open session) outside the lock.
    void Forget(const CPukAdmin* object) noexcept
    {
        std::unique_ptr<CTokenAdmin> state;
        {
            std::lock_guard<Platform::CCriticalSection> guard(lock_);
            auto it = states_.find(object);
            if (it == states_.end())
                return;
            state = std::move(it->second);
            states_.erase(it);
        }
    }

private:
    Platform::CCriticalSection lock_;
    std::map<const CPukAdmin*, std::unique_ptr<CTokenAdmin>> states_;
};

CTokenStates& TokenStates()
{
    static CTokenStates states;
    return states;
}

CTokenAdmin& TokenOf(const CPukAdmin* object)
{
    return TokenStates().Of(object);
}

VARIANT_BOOL Flag(bool value) noexcept
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

} // namespace

CPukAdmin::CPukAdmin(IUnknown* outer) noexcept : TDispatchObject(outer) {}

// Releasing the object closes its session.
CPukAdmin::~CPukAdmin()
{
    TokenStates().Forget(this);
}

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
        return TokenOf(this).ChangePuk(oldPuk, newPuk);
    });
}

HRESULT CPukAdmin::CloseSession()
{
    return MethodFrame([&]() -> HRESULT {
        return TokenOf(this).CloseSession();
    });
}

HRESULT CPukAdmin::get_PukRepaired(VARIANT_BOOL* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        bool repaired = false;
        const HRESULT hr = TokenOf(this).PukRepaired(repaired);
        if (FAILED(hr))
            return hr;
        *pVal = Flag(repaired);
        return S_OK;
    });
}

HRESULT CPukAdmin::get_SessionOpen(VARIANT_BOOL* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        *pVal = Flag(TokenOf(this).SessionOpen());
        return S_OK;
    });
}

HRESULT CPukAdmin::get_Serial(BSTR* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        *pVal = NewAutomationString(TokenOf(this).Serial());
        return S_OK;
    });
}

HRESULT CPukAdmin::OpenSession()
{
    return MethodFrame([&]() -> HRESULT {
        return TokenOf(this).OpenSession();
    });
}

HRESULT CPukAdmin::SwitchPuk(BSTR NewPuk)
{
    return MethodFrame([&]() -> HRESULT {
        const CBuffer newPuk = NarrowText(NewPuk);
        return TokenOf(this).SwitchPuk(newPuk);
    });
}

HRESULT CPukAdmin::UnblockCard(BSTR Puk, BSTR NewUsername, BSTR NewPassword, BSTR NewPin)
{
    return MethodFrame([&]() -> HRESULT {
        const CBuffer puk = NarrowText(Puk);
        const CBuffer username = NarrowText(NewUsername);
        const CBuffer password = NarrowText(NewPassword);
        const CBuffer pin = NarrowText(NewPin);
        return TokenOf(this).UnblockCard(puk, username, password, pin);
    });
}

HRESULT CPukAdmin::get_DefaultCryptoLibrary(BSTR* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        // An empty string, not a null one, before a library was set.
        *pVal = NewAutomationString(TokenOf(this).LibraryName());
        return S_OK;
    });
}

HRESULT CPukAdmin::put_DefaultCryptoLibrary(BSTR newVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (newVal == nullptr)
            return E_POINTER;
        const CBuffer library = NarrowText(newVal);
        return TokenOf(this).SetLibrary(library);
    });
}

HRESULT CPukAdmin::get_base64Cert(BSTR* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        *pVal = nullptr;
        CBuffer text;
        bool present = false;
        const HRESULT hr = TokenOf(this).Base64Cert(text, present);
        if (FAILED(hr) || !present)
            return hr;
        *pVal = NewAutomationString(text);
        return S_OK;
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
