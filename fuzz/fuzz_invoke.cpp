// IDispatch::Invoke (and ITypeInfo::Invoke) of the four objects with
// DISPPARAMS built from the input: any member number and flags, any counts
// of positional and named arguments, named DISPIDs, arbitrary VARTYPEs,
// by-reference arguments pointing at other arguments (chains and cycles
// included), null strings, null pointers where pointers go, and objects of
// the harness's own whose default value is the object itself.
//
// Input, repeated while bytes remain (one call each): object, member, flags,
// options, argument count, named count, the named DISPIDs, then per variant
// of the pool (arguments first, then by-reference targets): its VARTYPE and
// its value. The object byte: below 192 its value modulo 3 (PukAdmin,
// Pkcs10Checker, PukAdminHelper), from 192 up Pkcs10Checker2, whose policy
// and LastRefusal (DISPIDs 5 and 6) carry over from call to call.
//
// Properties: no crash, no read outside the arguments the counts describe;
// Invoke leaves the caller's argument array as it was; a failure with
// DISP_E_EXCEPTION fills EXCEPINFO with strings the caller frees; the
// result is a variant VariantClear accepts; every reference taken on an
// argument object is given back.
#include "fuzz_support.h"
#include "platform/variant_change_type.h"

#include <algorithm>
#include <array>
#include <memory>

using namespace VelmoraFuzz;

namespace {

// An automation object of the caller's: its default value (DISPID_VALUE)
// is a number, a string or the object itself, as the input says.
class CDummy final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        Check(references > 1, "an argument object released more often than referenced");
        return --references;
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count != nullptr)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override
    {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override
    {
        if (member != DISPID_VALUE || result == nullptr)
            return DISP_E_MEMBERNOTFOUND;
        switch (valueKind % 4) {
        case 0:
            result->vt = VT_I4;
            result->lVal = 7;
            return S_OK;
        case 1:
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(u"-1");
            return S_OK;
        case 2:
            result->vt = VT_DISPATCH;
            result->pdispVal = this;
            AddRef();
            return S_OK;
        default: return DISP_E_EXCEPTION;
        }
    }

    ULONG references = 1;
    uint8_t valueKind = 0;
};

const CLSID* const kClasses[] = {&CLSID_PukAdmin, &CLSID_Pkcs10Checker, &CLSID_PukAdminHelper,
                                 &CLSID_Pkcs10Checker2};
constexpr size_t kObjects = std::size(kClasses);

constexpr size_t kMaxArgs = 12;
constexpr size_t kMaxPool = 20;

// The arguments of one call and everything they point to.
struct SCall {
    std::array<VARIANT, kMaxPool> pool{};
    std::array<std::array<uint64_t, 2>, kMaxPool> scratch{}; // by-reference targets of scalar types
    std::array<BSTR, kMaxPool> bstrSlots{};                  // by-reference targets of VT_BSTR
    std::vector<BSTR> strings;                               // every string made, freed at the end
    std::unique_ptr<VARIANT[]> args;                         // exactly cArgs variants
    std::unique_ptr<DISPID[]> named;                         // exactly cNamedArgs ids

    ~SCall()
    {
        for (BSTR s : strings)
            SysFreeString(s);
    }
    BSTR NewString(CInput& input)
    {
        const uint8_t how = input.Byte();
        if (how % 4 == 0)
            return nullptr;
        const std::string bytes = how % 4 == 3 ? input.Long() : input.Short();
        CBstr text = how % 4 == 1 ? CBstr::Units(bytes) : CBstr::Narrow(bytes);
        BSTR raw = SysAllocStringLen(text.Get(), SysStringLen(text.Get()));
        strings.push_back(raw);
        return raw;
    }
};

void FillVariant(SCall& call, size_t index, CInput& input, CDummy& dummy, IDispatch* self)
{
    VARIANT& v = call.pool[index];
    v.vt = input.U16();
    const VARTYPE base = v.vt & VT_TYPEMASK;
    if ((v.vt & VT_BYREF) != 0) {
        const uint8_t target = input.Byte();
        if (target == 0) {
            v.byref = nullptr;
        } else if (base == VT_VARIANT) {
            v.pvarVal = &call.pool[target % kMaxPool];
        } else if (base == VT_BSTR) {
            call.bstrSlots[index] = call.NewString(input);
            v.pbstrVal = &call.bstrSlots[index];
        } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
            // A pointer to an interface pointer: ours, or null.
            static IDispatch* slot = nullptr;
            slot = target % 2 != 0 ? static_cast<IDispatch*>(&dummy) : nullptr;
            v.byref = &slot;
        } else {
            call.scratch[index] = {input.U64(), input.U64()};
            v.byref = call.scratch[index].data();
        }
        return;
    }
    if ((v.vt & 0xF000) != 0) {
        // Arrays, vectors and unknown high bits: no pointer the library may follow.
        v.ullVal = 0;
        return;
    }
    switch (base) {
    case VT_BSTR: v.bstrVal = call.NewString(input); break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        const uint8_t which = input.Byte() % 3;
        v.pdispVal = which == 0 ? nullptr : which == 1 ? static_cast<IDispatch*>(&dummy) : self;
        // The variant owns a reference, as a caller's variant does: Invoke
        // may clear an [in, out] variant it writes the date into.
        if (v.pdispVal != nullptr)
            v.pdispVal->AddRef();
        break;
    }
    default: v.ullVal = input.U64(); break;
    }
}

// Whether an argument reads as a number of digits above a few thousand (by
// the library's own coercion, through references as Invoke follows them).
bool AsksManyDigits(VARIANT* args, UINT count)
{
    using namespace Kestrav::Platform::Security::Crypto::Velmora::Platform;
    for (UINT i = 0; i < count; ++i) {
        const VARIANT* value = ReferencedVariant(&args[i]);
        if (value == nullptr)
            continue;
        VARIANT direct = *value;
        if ((value->vt & VT_BYREF) != 0) {
            if (value->byref == nullptr)
                continue;
            direct.vt = value->vt & VT_TYPEMASK;
            std::memcpy(&direct.llVal, value->byref, sizeof direct.llVal);
        }
        LONG digits = 0;
        if (CoerceToLong(direct, &digits) == S_OK && digits > 4096)
            return true;
    }
    return false;
}

void OneCall(size_t kind, IDispatch* object, ITypeInfo* typeInfo, CInput& input)
{
    CDummy dummy;
    SCall call;
    const DISPID member = static_cast<int8_t>(input.Byte());
    const WORD flags = input.Byte();
    const uint8_t options = input.Byte();
    const UINT argCount = input.Byte() % (kMaxArgs + 1);
    const UINT namedCount = input.Byte() % (kMaxArgs + 2);
    dummy.valueKind = input.Byte();

    call.named.reset(new DISPID[namedCount == 0 ? 1 : namedCount]);
    for (UINT i = 0; i < namedCount; ++i)
        call.named[i] = static_cast<int8_t>(input.Byte());
    // The pool: the arguments, then further variants for references to point at.
    const size_t poolSize = std::min<size_t>(kMaxPool, argCount + input.Byte() % 4);
    for (size_t i = 0; i < poolSize; ++i)
        FillVariant(call, i, input, dummy, object);
    // The argument array holds exactly argCount variants, so that a read past
    // the count is a read past the allocation.
    call.args.reset(new VARIANT[argCount == 0 ? 1 : argCount]);
    for (UINT i = 0; i < argCount; ++i)
        call.args[i] = call.pool[i];
    // References into the pool keep pointing there; references to the
    // arguments themselves point into the array the library gets.
    for (UINT i = 0; i < argCount; ++i) {
        VARIANT& v = call.args[i];
        if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal != nullptr) {
            const size_t target = static_cast<size_t>(v.pvarVal - call.pool.data());
            if (target < argCount)
                v.pvarVal = &call.args[target];
        }
    }

    DISPPARAMS params{(options & 16) != 0 ? nullptr : call.args.get(),
                      (options & 32) != 0 ? nullptr : call.named.get(), argCount, namedCount};
    const std::vector<VARIANT> before(call.args.get(), call.args.get() + argCount);
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT argError = 0xFFFF;
    const IID& iid = (options & 64) != 0 ? IID_IDispatch : IID_NULL;

    // Two calls do what the input asks by design and are left out: setting
    // DefaultCryptoLibrary would load whatever library the input names, and
    // PukAdminHelper.Generate allocates 4 bytes per digit asked for, up to
    // 8 GiB.
    const bool loadsModule =
        kind == 0 && member == 9 && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const bool hugeDigits = kind == 2 && member == 2 && AsksManyDigits(call.args.get(), argCount);
    HRESULT hr = E_FAIL;
    if (!loadsModule && !hugeDigits) {
        VARIANT* resultArg = (options & 1) != 0 ? nullptr : &result;
        EXCEPINFO* exceptionArg = (options & 2) != 0 ? nullptr : &exception;
        UINT* argErrorArg = (options & 4) != 0 ? nullptr : &argError;
        DISPPARAMS* paramsArg = (options & 8) != 0 ? nullptr : &params;
        if ((options & 128) != 0 && typeInfo != nullptr)
            hr = typeInfo->Invoke(object, member, flags, paramsArg, resultArg, exceptionArg,
                                  argErrorArg);
        else
            hr = object->Invoke(member, iid, 0, flags, paramsArg, resultArg, exceptionArg,
                                argErrorArg);
    }
    Trace("Invoke member %d flags %u args %u named %u options %#x: %#x", member, flags, argCount,
          namedCount, options, static_cast<unsigned>(hr));

    // Arguments another argument refers to may be written as [in, out] ones.
    std::vector<bool> referenced(argCount, false);
    for (UINT i = 0; i < argCount; ++i) {
        const VARIANT& v = before[i];
        if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal >= call.args.get() &&
            v.pvarVal < call.args.get() + argCount)
            referenced[static_cast<size_t>(v.pvarVal - call.args.get())] = true;
    }
    for (UINT i = 0; i < argCount; ++i)
        Check(referenced[i] || std::memcmp(&before[i], &call.args[i], sizeof(VARIANT)) == 0,
              "Invoke leaves the arguments alone");
    for (UINT i = 0; i < argCount; ++i)
        if (referenced[i] && std::memcmp(&before[i], &call.args[i], sizeof(VARIANT)) != 0)
            Check(VariantClear(&call.args[i]) == S_OK, "an [in, out] argument is a variant");
    Check(VariantClear(&result) == S_OK, "the result is a variant");
    if (hr == DISP_E_EXCEPTION) {
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    } else {
        Check(exception.bstrSource == nullptr && exception.bstrDescription == nullptr,
              "EXCEPINFO only with DISP_E_EXCEPTION");
    }
    // A by-reference string the library replaced would be its own string.
    for (size_t i = 0; i < poolSize; ++i) {
        const VARIANT& v = call.pool[i];
        if (v.vt == (VT_BSTR | VT_BYREF) && v.pbstrVal == &call.bstrSlots[i]) {
            const BSTR now = call.bstrSlots[i];
            if (std::find(call.strings.begin(), call.strings.end(), now) == call.strings.end())
                SysFreeString(now);
        }
    }
    // The variants that still hold an object give back the reference they
    // were filled with: the arguments in the array the library got, the rest
    // of the pool where they are.
    const auto giveBack = [](VARIANT& v) {
        if ((v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.pdispVal != nullptr)
            v.pdispVal->Release();
    };
    for (UINT i = 0; i < argCount; ++i)
        giveBack(call.args[i]);
    for (size_t i = argCount; i < poolSize; ++i)
        giveBack(call.pool[i]);
    Check(dummy.references == 1, "every reference on an argument object given back");
    DropErrorRecord();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IsolateRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    CInput input(data, size);
    IDispatch* objects[kObjects];
    ITypeInfo* typeInfos[kObjects];
    for (size_t i = 0; i < kObjects; ++i) {
        objects[i] = CreateObject<IDispatch>(*kClasses[i], IID_IDispatch);
        typeInfos[i] = nullptr;
        Check(objects[i]->GetTypeInfo(0, 0, &typeInfos[i]) == S_OK, "GetTypeInfo");
    }
    for (int calls = 0; calls < 8 && !input.Empty(); ++calls) {
        const uint8_t object = input.Byte();
        const size_t which = object < 192 ? object % 3 : 3;
        OneCall(which, objects[which], typeInfos[which], input);
    }
    for (size_t i = 0; i < kObjects; ++i) {
        typeInfos[i]->Release();
        objects[i]->Release();
    }
    return 0;
}
