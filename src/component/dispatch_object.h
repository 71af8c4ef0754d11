// TDispatchObject: an object whose default interface is dual, with IDispatch
// answered from the interface's type description (dispatcher.h).
#pragma once

#include "component/dispatcher.h"
#include "component/object_root.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Each IDispatch method forwards to the dispatcher with the static Description of Interface; Extra
// lists further interfaces handed on to TObject.
template <class Interface, const SInterfaceDescription& Description, class... Extra>
class TDispatchObject : public TObject<Interface, Extra...> {
public:
    [[nodiscard]] HRESULT GetTypeInfoCount(UINT* count) override
    {
        return DispatchGetTypeInfoCount(count);
    }
    // The locale is ignored; only index 0 gives type information.
    [[nodiscard]] HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        return DispatchGetTypeInfo(Description, index, info);
    }
    [[nodiscard]] HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID,
                                        DISPID* ids) override
    {
        // The locale is not passed on; an iid other than IID_NULL fails with
        // DISP_E_UNKNOWNINTERFACE.
        return DispatchGetIDsOfNames(Description, iid, names, count, ids);
    }
    [[nodiscard]] HRESULT Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override
    {
        // Casting to Interface first picks that subobject, so the members of the description are
        // called through the dual interface's vtable even when Extra adds other bases.
        return DispatchInvoke(Description, static_cast<Interface*>(this), member, iid, flags,
                              params, result, exception, argError);
    }

protected:
    explicit TDispatchObject(IUnknown* outer) noexcept : TObject<Interface, Extra...>(outer) { }
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
