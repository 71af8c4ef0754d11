// Late binding from the type description: see dispatcher.h.
#include "component/dispatcher.h"

#include "platform/error_info.h"
#include "platform/type_library.h"
#include "platform/variant_change_type.h"
#include "velmora/exports.h"
#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// Invoke masks the caller's flags with these four kinds before matching a member, so any other
// bits are ignored.
constexpr WORD kInvokeKinds =
    DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;

OLECHAR FoldCase(OLECHAR c) noexcept
{
    // Only ASCII A to Z fold; every other unit, accented letters included, must match exactly.
    return (c >= u'A' && c <= u'Z') ? static_cast<OLECHAR>(c - u'A' + u'a') : c;
}

bool NamesEqual(const OLECHAR* given, const OLECHAR* name) noexcept
{
    if (given == nullptr || name == nullptr)
        return false;
    std::size_t i = 0;
    for (; given[i] != 0 && name[i] != 0; ++i)
        if (FoldCase(given[i]) != FoldCase(name[i]))
            return false;
    // Equal only when both strings end together: "Get" against "GetX" stops at index 3 with X left
    // over and fails.
    return given[i] == 0 && name[i] == 0;
}

const SMemberDescription* FindMember(const SInterfaceDescription& description, DISPID id,
                                     WORD flags) noexcept
{
    // Returns the first member in table order with this DISPID whose kind bit is among the flags;
    // this is how a get and a put that share a DISPID are told apart.
    for (const SMemberDescription& member : description.members)
        if (member.id == id && (static_cast<WORD>(member.kind) & flags) != 0)
            return &member;
    return nullptr;
}

// The converted arguments of one call and what they own.
class CCall {
public:
    CCall() = default;
    // Not copyable: the destructor frees the owned strings, so a copy would free them twice.
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;
    ~CCall()
    {
        // Only text that CoerceToString marked as allocated is freed, plus a retval string that
        // was not handed to the caller.
        for (std::size_t i = 0; i < SCallFrame::kMaxParameters; ++i)
            if (ownsText_[i])
                SysFreeString(frame_.arguments[i].text);
        SysFreeString(frame_.retvalText);
    }

    SCallFrame& Frame() noexcept { return frame_; }

    // Fills argument index from value; a null value means an omitted optional argument, for which
    // only the flag field takes the parameter's default, whatever its type.
    HRESULT Convert(std::size_t index, const SParameterDescription& parameter,
                    VARIANT* value) noexcept
    {
        SCallFrame::SArgument& argument = frame_.arguments[index];
        if (value == nullptr) {
            // An omitted optional argument: its default.
            argument.flag = parameter.defaultBool;
            return S_OK;
        }
        switch (parameter.type) {
        case EValueType::vtString:
            // ownsText_ records whether the coercion allocated a new string, so the destructor
            // frees only those.
            return Platform::CoerceToString(*value, &argument.text, &ownsText_[index]);
        case EValueType::vtBool: return Platform::CoerceToBool(*value, &argument.flag);
        case EValueType::vtLong: return Platform::CoerceToLong(*value, &argument.number);
        case EValueType::vtDateInOut: return ConvertDate(argument, value);
        case EValueType::vtNone:
        // These are not argument types, so they fall through to DISP_E_TYPEMISMATCH.
        case EValueType::vtCheckResult: break;
        }
        return DISP_E_TYPEMISMATCH;
    }

    // After a successful call: the [in, out] date back into the caller's
    // variant when it came by reference to a variant.
    void WriteBack() noexcept
    {
        // dateTarget_ is set only for a date reached through a variant reference; if VariantClear
        // fails, the caller's variant keeps its old value.
        if (dateTarget_ != nullptr && VariantClear(dateTarget_) == S_OK) {
            dateTarget_->vt = VT_DATE;
            dateTarget_->date = date_;
        }
    }

    // Hands the retval to the caller's variant.
    void StoreRetval(EValueType type, VARIANT* result) noexcept
    {
        // A null result drops the retval.
        if (result == nullptr)
            return;
        VariantInit(result);
        switch (type) {
        case EValueType::vtString:
            result->vt = VT_BSTR;
            result->bstrVal = frame_.retvalText;
            // Ownership moves to the caller's variant; the field is nulled so the destructor does
            // not free it.
            frame_.retvalText = nullptr;
            break;
        case EValueType::vtBool:
            result->vt = VT_BOOL;
            result->boolVal = frame_.retvalFlag;
            break;
        case EValueType::vtCheckResult:
            result->vt = VT_I4;
            result->lVal = frame_.retvalCheck;
            break;
        case EValueType::vtLong:
            result->vt = VT_I4;
            result->lVal = frame_.retvalNumber;
            break;
        case EValueType::vtNone:
        case EValueType::vtDateInOut: break;
        }
    }

private:
    HRESULT ConvertDate(SCallFrame::SArgument& argument, VARIANT* value) noexcept
    {
        // A null target is refused; target differs from value when the date came through a
        // reference, and that decides write-back below.
        VARIANT* target = Platform::ReferencedVariant(value);
        if (target == nullptr)
            return DISP_E_TYPEMISMATCH;
        if (target->vt == (VT_DATE | VT_BYREF)) {
            if (target->pdate == nullptr)
                return DISP_E_TYPEMISMATCH;
            argument.date = target->pdate; // the member writes straight into the caller's date
            return S_OK;
        }
        // A reference to a variable of another type cannot receive the date:
        // refused, rather than losing the member's output.
        if ((target->vt & VT_BYREF) != 0)
            return DISP_E_TYPEMISMATCH;
        // Any other variant is coerced into date_, and a failed coercion is returned unchanged.
        const HRESULT converted = Platform::CoerceToDate(*target, &date_);
        if (FAILED(converted))
            return converted;
        argument.date = &date_;
        // Write-back happens only for a date that came through a reference; a date passed by value
        // sends the member's output nowhere.
        if (target != value)
            dateTarget_ = target;
        return S_OK;
    }

    // The arguments passed to the member and the retval fields it fills.
    SCallFrame frame_;
    bool ownsText_[SCallFrame::kMaxParameters] = {};
    // Storage for a coerced date, which the member reads and writes through argument.date.
    DATE date_ = 0;
    // The caller's variant that WriteBack updates; null when there is none.
    VARIANT* dateTarget_ = nullptr;
};

void FillException(HRESULT failure, uint64_t generationBefore, EXCEPINFO* exception) noexcept
{
    if (exception == nullptr)
        return;
    *exception = EXCEPINFO{};
    exception->scode = failure;
    // Only a record that this call set describes this failure.
    if (Platform::ErrorRecordGeneration() == generationBefore)
        return;
    // GetErrorInfo takes the record off the thread, so it is consumed here even if some of the
    // getters fail.
    IErrorInfo* record = nullptr;
    if (GetErrorInfo(0, &record) != S_OK || record == nullptr)
        return;
    record->GetSource(&exception->bstrSource);
    record->GetDescription(&exception->bstrDescription);
    record->GetHelpFile(&exception->bstrHelpFile);
    record->GetHelpContext(&exception->dwHelpContext);
    record->Release();
}

} // namespace

HRESULT DispatchGetIDsOfNames(const SInterfaceDescription& description, OLECHAR** names, UINT count,
                              DISPID* ids) noexcept
{
    if (names == nullptr || ids == nullptr)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    // names[0] is the member name and the rest are its parameter names, whose DISPIDs are their
    // indexes: for { "Check", "strict" } with strict as the second parameter, ids become { member
    // id, 1 }.
    const SMemberDescription* found = nullptr;
    for (const SMemberDescription& member : description.members) {
        if (NamesEqual(names[0], member.name)) {
            found = &member;
            break;
        }
    }
    // An unknown member leaves every id DISPID_UNKNOWN.
    if (found == nullptr) {
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = found->id;
    HRESULT result = S_OK;
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        // Parameter names of the member (of any of its kinds).
        for (const SMemberDescription& member : description.members) {
            // All members sharing the DISPID, such as a get and a put, are searched; a later match
            // overwrites an earlier one.
            if (member.id != found->id)
                continue;
            for (std::size_t p = 0; p < member.parameters.size(); ++p)
                if (NamesEqual(names[i], member.parameters[p].name))
                    ids[i] = static_cast<DISPID>(p);
        }
        // An unknown parameter name fails the call, but the other ids are still filled.
        if (ids[i] == DISPID_UNKNOWN)
            result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

HRESULT DispatchInvoke(const SInterfaceDescription& description, IDispatch* instance, DISPID id,
                       WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argError) noexcept
{
    if (params == nullptr || instance == nullptr)
        return E_INVALIDARG;
    const UINT count = params->cArgs;
    const UINT named = params->cNamedArgs;
    // rgvarg is required once there are arguments, and the named ones may not outnumber the total.
    if ((count > 0 && params->rgvarg == nullptr) || named > count ||
        (named > 0 && params->rgdispidNamedArgs == nullptr))
        return E_INVALIDARG;
    const SMemberDescription* member = FindMember(description, id, flags & kInvokeKinds);
    if (member == nullptr)
        return DISP_E_MEMBERNOTFOUND;

    const std::size_t wanted = member->parameters.size();
    // sources maps each parameter index to its variant, null when not supplied; sourceIndex keeps
    // the rgvarg index for argError.
    VARIANT* sources[SCallFrame::kMaxParameters] = {};
    UINT sourceIndex[SCallFrame::kMaxParameters] = {};
    const UINT positional = count - named;
    // A put takes exactly one argument, named DISPID_PROPERTYPUT, and it becomes parameter 0.
    if (member->kind == EMemberKind::mkPropertyPut) {
        if (named != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
        if (count != 1)
            return DISP_E_BADPARAMCOUNT;
        sources[0] = &params->rgvarg[0];
    } else {
        if (positional > wanted)
            return DISP_E_BADPARAMCOUNT;
        for (UINT i = 0; i < positional; ++i) {
            // Positional arguments sit at the end of rgvarg in reverse: with 3 arguments of which
            // 1 is named, parameter 0 takes rgvarg[2], parameter 1 takes rgvarg[1], and the named
            // one is rgvarg[0].
            sourceIndex[i] = count - 1 - i;
            sources[i] = &params->rgvarg[sourceIndex[i]];
        }
        for (UINT j = 0; j < named; ++j) {
            const DISPID target = params->rgdispidNamedArgs[j];
            // A named target must be an existing parameter that no positional or earlier named
            // argument has filled; argError is then j, its index in rgvarg.
            if (target < 0 || static_cast<std::size_t>(target) >= wanted ||
                sources[target] != nullptr) {
                if (argError != nullptr)
                    *argError = j;
                return DISP_E_PARAMNOTFOUND;
            }
            sources[target] = &params->rgvarg[j];
            sourceIndex[target] = j;
        }
    }

    // Built after the mapping checks, so from here on every return frees the strings converted so
    // far.
    CCall call;
    for (std::size_t i = 0; i < wanted; ++i) {
        const SParameterDescription& parameter = member->parameters[i];
        VARIANT* source = sources[i];
        const bool markedMissing = source != nullptr && Platform::IsMissingArgument(*source);
        if (source == nullptr || markedMissing) {
            if (!parameter.optional) {
                // A required parameter left unfilled with no named arguments means too few
                // positional ones were given.
                if (source == nullptr && named == 0)
                    return DISP_E_BADPARAMCOUNT;
                // argError is set only when a missing marker was actually passed for this
                // parameter.
                if (argError != nullptr && source != nullptr)
                    *argError = sourceIndex[i];
                return DISP_E_PARAMNOTOPTIONAL;
            }
            source = nullptr;
        }
        const HRESULT converted = call.Convert(i, parameter, source);
        if (FAILED(converted)) {
            if (argError != nullptr)
                *argError = sourceIndex[i];
            return converted;
        }
    }

    // Taken before the member runs, so FillException can tell whether the member set a new error
    // record.
    const uint64_t generationBefore = Platform::ErrorRecordGeneration();
    HRESULT outcome = E_OUTOFMEMORY;
    // Any exception from the member becomes E_OUTOFMEMORY, as in the method frame.
    try {
        outcome = member->call(instance, call.Frame());
    } catch (...) {
        outcome = E_OUTOFMEMORY;
    }
    // On failure the member's own result goes only into exception->scode; the date is not written
    // back and no retval is stored.
    if (FAILED(outcome)) {
        FillException(outcome, generationBefore, exception);
        return DISP_E_EXCEPTION;
    }
    call.WriteBack();
    call.StoreRetval(member->retval, result);
    return S_OK;
}

HRESULT DispatchGetTypeInfoCount(UINT* count) noexcept
{
    if (count == nullptr)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT DispatchGetTypeInfo(const SInterfaceDescription& description, UINT index,
                            ITypeInfo** info) noexcept
{
    if (info == nullptr)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    // The platform's type information where it has its own type library,
    // else the library's own.
    ITypeInfo* typeInfo = Platform::ModuleTypeInfo(*description.iid);
    // A pointer from the platform is passed on as it is, while the library's own object gets an
    // AddRef for the caller.
    if (typeInfo == nullptr) {
        typeInfo = TypeInfoOf(description);
        typeInfo->AddRef();
    }
    *info = typeInfo;
    return S_OK;
}

HRESULT DispatchGetIDsOfNames(const SInterfaceDescription& description, REFIID iid, OLECHAR** names,
                              UINT count, DISPID* ids) noexcept
{
    // Any iid but IID_NULL gives DISP_E_UNKNOWNINTERFACE before the name lookup.
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    return DispatchGetIDsOfNames(description, names, count, ids);
}

HRESULT DispatchInvoke(const SInterfaceDescription& description, IDispatch* instance, DISPID member,
                       REFIID iid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* argError) noexcept
{
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    return DispatchInvoke(description, instance, member, flags, params, result, exception,
                          argError);
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
