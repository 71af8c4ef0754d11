// The PukAdmin object: see puk_admin.h.
#include "component/puk_admin.h"

#include "component/boundary_text.h"
#include "component/method_frame.h"
#include "runtime/error_report.h"
#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

namespace {

// VARIANT_TRUE is -1, not 1, so a bool must be mapped explicitly rather than cast.
VARIANT_BOOL Flag(bool value) noexcept { return value ? VARIANT_TRUE : VARIANT_FALSE; }

} // namespace

CPukAdmin::CPukAdmin(IUnknown* outer) noexcept : TDispatchObject(outer) { }

// Releasing the object closes its session (token_'s destructor).
CPukAdmin::~CPukAdmin() = default;

// ISupportErrorInfo and IObjectSafety are served by this same object, so the safety options and
// error support belong to it whichever interface pointer the caller holds.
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

// IID_IUnknown is added here because InterfaceFor never handles it (the inner unknown answers it),
// yet a host may ask safety options for it.
bool CPukAdmin::Answers(REFIID iid) noexcept
{
    return iid == IID_IUnknown || InterfaceFor(iid) != nullptr;
}

HRESULT CPukAdmin::InterfaceSupportsErrorInfo(REFIID iid)
{
    // Only IPukAdmin reports error records; IDispatch gets S_FALSE even though it returns the same
    // pointer.
    return iid == IID_IPukAdmin ? S_OK : S_FALSE;
}

HRESULT CPukAdmin::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled)
{
    // Both output pointers are checked before the interface test, so E_POINTER leaves nothing
    // written.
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
    // Any bit outside the two supported options fails the whole call and leaves safety_ unchanged;
    // for example a mask of 4 gives E_FAIL.
    if ((mask & ~kSupportedSafety) != 0)
        return E_FAIL;
    // Bits in mask take their value from enabled, the rest keep theirs. With safety_ 1, mask 2 and
    // enabled 2: (2&2)|(~2&1) = 2|1 = 3. With safety_ 3, mask 1 and enabled 0: 0|(~1&3) = 2.
    safety_ = (mask & enabled) | (~mask & safety_);
    return S_OK;
}

HRESULT CPukAdmin::ChangePuk(BSTR OldPuk, BSTR NewPuk)
{
    return MethodFrame([&]() -> HRESULT {
        // Both texts are narrowed before the token is touched, so a failed conversion stops the
        // call before anything is sent to the card.
        const CBuffer oldPuk = NarrowText(OldPuk);
        const CBuffer newPuk = NarrowText(NewPuk);
        return token_.ChangePuk(oldPuk, newPuk);
    });
}

HRESULT CPukAdmin::CloseSession()
{
    return MethodFrame([&]() -> HRESULT { return token_.CloseSession(); });
}

HRESULT CPukAdmin::get_PukRepaired(VARIANT_BOOL* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        bool repaired = false;
        // A failure from the token is passed through and *pVal is left unwritten.
        const HRESULT hr = token_.PukRepaired(repaired);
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
        *pVal = Flag(token_.SessionOpen());
        return S_OK;
    });
}

HRESULT CPukAdmin::get_Serial(BSTR* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        *pVal = NewAutomationString(token_.Serial());
        return S_OK;
    });
}

HRESULT CPukAdmin::OpenSession()
{
    // The session stays open until CloseSession or until the object is destroyed, since token_'s
    // destructor closes it.
    return MethodFrame([&]() -> HRESULT { return token_.OpenSession(); });
}

HRESULT CPukAdmin::SwitchPuk(BSTR NewPuk)
{
    return MethodFrame([&]() -> HRESULT {
        const CBuffer newPuk = NarrowText(NewPuk);
        return token_.SwitchPuk(newPuk);
    });
}

HRESULT CPukAdmin::UnblockCard(BSTR Puk, BSTR NewUsername, BSTR NewPassword, BSTR NewPin)
{
    return MethodFrame([&]() -> HRESULT {
        // All four texts are converted before the token is called, so the card sees either all of
        // them or none.
        const CBuffer puk = NarrowText(Puk);
        const CBuffer username = NarrowText(NewUsername);
        const CBuffer password = NarrowText(NewPassword);
        const CBuffer pin = NarrowText(NewPin);
        return token_.UnblockCard(puk, username, password, pin);
    });
}

HRESULT CPukAdmin::get_DefaultCryptoLibrary(BSTR* pVal)
{
    return MethodFrame([&]() -> HRESULT {
        if (pVal == nullptr)
            return E_POINTER;
        // An empty string, not a null one, before a library was set.
        *pVal = NewAutomationString(token_.LibraryName());
        return S_OK;
    });
}

HRESULT CPukAdmin::put_DefaultCryptoLibrary(BSTR newVal)
{
    return MethodFrame([&]() -> HRESULT {
        // A null name is refused here, before conversion, instead of reaching SetLibrary.
        if (newVal == nullptr)
            return E_POINTER;
        const CBuffer library = NarrowText(newVal);
        // A host that marked its callers untrusted (a page in a browser) lets
        // them name a module on the system's search path, never a file.
        const Platform::ELibrarySearch search = (safety_ & INTERFACESAFE_FOR_UNTRUSTED_CALLER) != 0
            ? Platform::ELibrarySearch::SystemOnly
            : Platform::ELibrarySearch::AsGiven;
        // safety_ is read at this call, so the search rule is the one in force when the library is
        // named; options changed later do not reach a library already set.
        return token_.SetLibrary(library, search);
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
        const HRESULT hr = token_.Base64Cert(text, present);
        if (FAILED(hr) || !present)
            return hr;
        *pVal = NewAutomationString(text);
        return S_OK;
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
