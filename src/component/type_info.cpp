// Type information of the interfaces: see dispatcher.h (TypeInfoOf).
//
// One object per interface, alive as long as the library, answering the
// names, documentation and late binding of the type description. The calls
// that would hand out the platform's descriptor records (type attributes,
// function descriptions, ...) answer E_NOTIMPL: this library does not define
// those records.
#include "component/dispatcher.h"

#include "velmora/exports.h"
#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// The member id that makes GetDocumentation describe the interface itself rather than one of its
// members.
constexpr MEMBERID kMemberIdNil = -1;

// Copies text into a new BSTR for an optional output. A null out is skipped, and null text gives a
// null BSTR with S_OK. Only an allocation failure gives E_OUTOFMEMORY.
HRESULT CopyText(const OLECHAR* text, BSTR* out) noexcept
{
    if (out == nullptr)
        return S_OK;
    *out = nullptr;
    if (text == nullptr)
        return S_OK;
    *out = SysAllocString(text);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Answers type information from one interface description held by reference. The descriptions are
// namespace-scope constants, so the reference stays valid for as long as the objects below exist.
class CTypeInfo final : public ITypeInfo {
public:
    explicit constexpr CTypeInfo(const SInterfaceDescription& description) noexcept
        : description_(description)
    {
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // Only IUnknown and ITypeInfo are answered. For any other IID the output is nulled.
        if (iid != IID_IUnknown && iid != IID_ITypeInfo) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<ITypeInfo*>(this);
        return S_OK;
    }
    // Lives as long as the library: references are not counted.
    ULONG AddRef() override { return 2; }
    // The fixed counts never reach zero, so no caller's Release can destroy the object.
    ULONG Release() override { return 1; }

    // Each descriptor call nulls or zeroes its output before returning E_NOTIMPL, so a caller
    // never reads an unset value.
    HRESULT GetTypeAttr(TYPEATTR** attributes) override { return Unsupported(attributes); }
    HRESULT GetTypeComp(ITypeComp** binder) override { return Unsupported(binder); }
    HRESULT GetFuncDesc(UINT, FUNCDESC** description) override { return Unsupported(description); }
    HRESULT GetVarDesc(UINT, VARDESC** description) override { return Unsupported(description); }

    HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) override
    {
        if (names == nullptr || count == nullptr)
            return E_POINTER;
        *count = 0;
        const SMemberDescription* member = Find(id);
        if (member == nullptr)
            return TYPE_E_ELEMENTNOTFOUND;
        // Names come in this order: the member, its named parameters (the unnamed value of a
        // property put is skipped), then the retval. CheckEnroll gives 1 + 12 + 1 = 14, the most
        // the array holds. ChangePuk gives ChangePuk, OldPuk, NewPuk.
        const OLECHAR* list[SCallFrame::kMaxParameters + 2] = {member->name};
        UINT listed = 1;
        for (const SParameterDescription& parameter : member->parameters)
            if (parameter.name != nullptr)
                list[listed++] = parameter.name;
        if (member->retvalName != nullptr)
            list[listed++] = member->retvalName;
        UINT written = 0;
        // At most max names are written. On an allocation failure, every name already written is
        // freed and count stays 0.
        for (; written < listed && written < max; ++written) {
            names[written] = SysAllocString(list[written]);
            if (names[written] == nullptr) {
                while (written > 0)
                    SysFreeString(names[--written]);
                return E_OUTOFMEMORY;
            }
        }
        *count = written;
        return S_OK;
    }

    HRESULT GetRefTypeOfImplType(UINT, HREFTYPE* type) override { return Unsupported(type); }
    HRESULT GetImplTypeFlags(UINT, int* flags) override { return Unsupported(flags); }

    HRESULT GetIDsOfNames(OLECHAR** names, UINT count, MEMBERID* ids) override
    {
        return DispatchGetIDsOfNames(description_, names, count, ids);
    }

    HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override
    {
        // instance must point at the object's IDispatch-based interface. The member's call
        // function then casts it to the concrete interface.
        return DispatchInvoke(description_, static_cast<IDispatch*>(instance), id, flags, params,
                              result, exception, argError);
    }

    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext,
                             BSTR* helpFile) override
    {
        const OLECHAR* nameText = description_.name;
        const OLECHAR* helpText = description_.helpString;
        // With kMemberIdNil, the interface's own name and help string are returned. Any other id
        // must belong to a member.
        if (id != kMemberIdNil) {
            const SMemberDescription* member = Find(id);
            if (member == nullptr)
                return TYPE_E_ELEMENTNOTFOUND;
            nameText = member->name;
            helpText = member->helpString;
        }
        // There is no help file or help context, so these are always 0 and null.
        if (helpContext != nullptr)
            *helpContext = 0;
        if (helpFile != nullptr)
            *helpFile = nullptr;
        if (FAILED(CopyText(nameText, name)))
            return E_OUTOFMEMORY;
        if (FAILED(CopyText(helpText, docString))) {
            // The name already allocated is freed, so a failing call hands back nothing.
            if (name != nullptr) {
                SysFreeString(*name);
                *name = nullptr;
            }
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo** info) override { return Unsupported(info); }
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override
    {
        return Unsupported(address);
    }
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override
    {
        return Unsupported(object);
    }
    HRESULT GetMops(MEMBERID, BSTR* mops) override { return Unsupported(mops); }
    HRESULT GetContainingTypeLib(ITypeLib** library, UINT*) override
    {
        return Unsupported(library);
    }
    void ReleaseTypeAttr(TYPEATTR*) override { }
    void ReleaseFuncDesc(FUNCDESC*) override { }
    void ReleaseVarDesc(VARDESC*) override { }

private:
    // There are two overloads. The T** one nulls pointer outputs, and the T* one sets plain values
    // such as HREFTYPE or int to T{}. A BSTR* output takes the first, since a BSTR* is an
    // OLECHAR**.
    template <class T>
    static HRESULT Unsupported(T** out) noexcept
    {
        if (out != nullptr)
            *out = nullptr;
        return E_NOTIMPL;
    }
    template <class T>
    static HRESULT Unsupported(T* out) noexcept
    {
        if (out != nullptr)
            *out = T{};
        return E_NOTIMPL;
    }

    // A linear search that returns the first match. For an id with both get and put entries
    // (DefaultCryptoLibrary 9, AlgorithmPolicy 5), that is always the get, which is listed first.
    const SMemberDescription* Find(MEMBERID id) const noexcept
    {
        for (const SMemberDescription& member : description_.members)
            if (member.id == id)
                return &member;
        return nullptr;
    }

    const SInterfaceDescription& description_;
};

// One object per interface, each bound to one of the descriptions defined in type_library.cpp.
CTypeInfo g_pukAdminInfo{PukAdminDescription};
CTypeInfo g_pkcs10CheckerInfo{Pkcs10CheckerDescription};
CTypeInfo g_pukAdminHelperInfo{PukAdminHelperDescription};
CTypeInfo g_pkcs10Checker2Info{Pkcs10Checker2Description};

} // namespace

// Matches by address, not by content. Any description other than the first three, including
// PukAdminHelperDescription, gets the helper's object.
ITypeInfo* TypeInfoOf(const SInterfaceDescription& description) noexcept
{
    if (&description == &PukAdminDescription)
        return &g_pukAdminInfo;
    if (&description == &Pkcs10CheckerDescription)
        return &g_pkcs10CheckerInfo;
    if (&description == &Pkcs10Checker2Description)
        return &g_pkcs10Checker2Info;
    return &g_pukAdminHelperInfo;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
