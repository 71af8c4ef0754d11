// Late binding through the loaded library: names, every member by name and
// by vtable, argument coercion and faults, exceptions, type information.
#include "component/velmora_host.h"
#include "platform/temp_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace VelmoraTest;

namespace {

// Arguments as a script host passes them, first argument first; kept in
// reverse order for DISPPARAMS and cleared through the library.
class CArgs {
public:
    // Holds a reference to the host, so the host must outlive every CArgs; each string argument is
    // allocated and later cleared through this same host.
    explicit CArgs(const CVelmoraHost& host) : host_(host) { }
    CArgs(const CArgs&) = delete;
    CArgs& operator=(const CArgs&) = delete;
    // Only values_ is cleared: reversed_ holds bitwise copies that share the same strings, so
    // clearing both would free each string twice.
    ~CArgs()
    {
        for (VARIANT& v : values_)
            host_.VariantClear(&v);
    }

    // Each builder appends one argument after those already given and returns *this, so calls
    // chain in script order; a.Str(x).I4(8) passes x first and 8 second.
    CArgs& Str(const char16_t* text)
    {
        VARIANT& v = Push(VT_BSTR);
        v.bstrVal = host_.SysAllocString(text);
        return *this;
    }
    CArgs& I4(LONG value)
    {
        Push(VT_I4).lVal = value;
        return *this;
    }
    CArgs& R8(double value)
    {
        Push(VT_R8).dblVal = value;
        return *this;
    }
    CArgs& Bool(VARIANT_BOOL value)
    {
        Push(VT_BOOL).boolVal = value;
        return *this;
    }
    // Marks an optional argument as not given in the way a script host passes a skipped one:
    // VT_ERROR carrying DISP_E_PARAMNOTFOUND.
    CArgs& Missing()
    {
        Push(VT_ERROR).scode = DISP_E_PARAMNOTFOUND;
        return *this;
    }
    CArgs& Null()
    {
        Push(VT_NULL);
        return *this;
    }
    // Passes a caller-owned variant by reference. Clearing a by-reference variant leaves its
    // target alone, so the caller keeps target alive until the call returns and clears it itself.
    CArgs& Ref(VARIANT* target)
    {
        Push(VT_VARIANT | VT_BYREF).pvarVal = target;
        return *this;
    }
    // Pushes any type code with a zeroed payload, so the variant holds no pointer of its own
    // whatever vt claims.
    CArgs& Raw(VARTYPE vt)
    {
        Push(vt).ullVal = 0;
        return *this;
    }

    // Rebuilds the reversed copy on every call, so it may be called again after more pushes. The
    // returned pointer and the arrays it points to stay valid only until the next Params call or
    // the end of this CArgs. For a.Str(x).I4(8), rgvarg[0] is the 8 and rgvarg[1] the string.
    DISPPARAMS* Params(std::vector<DISPID> named = {})
    {
        reversed_.assign(values_.rbegin(), values_.rend());
        named_ = std::move(named);
        // A call without named arguments gets a null rgdispidNamedArgs rather than a pointer into
        // an empty vector.
        params_ = {reversed_.data(), named_.empty() ? nullptr : named_.data(),
                   static_cast<UINT>(reversed_.size()), static_cast<UINT>(named_.size())};
        return &params_;
    }

private:
    // The returned reference is valid only until the next push, because values_ may reallocate, so
    // every builder writes its payload at once.
    VARIANT& Push(VARTYPE vt)
    {
        values_.emplace_back();
        values_.back().vt = vt;
        values_.back().wReserved1 = values_.back().wReserved2 = values_.back().wReserved3 = 0;
        return values_.back();
    }

    const CVelmoraHost& host_;
    std::vector<VARIANT> values_;
    // Bitwise copies of values_ in DISPPARAMS order, last argument first; never cleared
    // themselves.
    std::vector<VARIANT> reversed_;
    std::vector<DISPID> named_;
    // Filled by Params and handed out by address, so it lives as long as the CArgs.
    DISPPARAMS params_{};
};

class DispatchTest : public ::testing::Test {
protected:
    // Resolves one member name; a failed lookup is reported as a test failure naming the member,
    // and the id is still returned.
    DISPID IdOf(IDispatch* object, const char16_t* name)
    {
        std::u16string text(name);
        OLECHAR* names[] = {text.data()};
        // No member in these tests has this id, so a lookup that fails without writing shows up in
        // whatever comparison follows.
        DISPID id = 12345;
        // The name is narrowed one code unit at a time only for the failure message; the names
        // used here are ASCII.
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK)
            << std::string(text.begin(), text.end());
        return id;
    }

    // Invokes by name; the result and the retval.
    HRESULT Call(IDispatch* object, const char16_t* name, WORD flags, DISPPARAMS* params,
                 VARIANT* result = nullptr, EXCEPINFO* exception = nullptr,
                 UINT* argError = nullptr)
    {
        // The name is resolved first, so an unknown name fails inside IdOf and the Invoke then
        // goes to whatever id came back.
        return object->Invoke(IdOf(object, name), IID_NULL, 0, flags, params, result, exception,
                              argError);
    }

    // Declared before host_, so it is constructed before the library is loaded and destroyed after
    // it.
    CTempRegistry registry_;
    CVelmoraHost host_;
};

} // namespace

TEST_F(DispatchTest, NamesMatchWithoutRegardToCase)
{
    struct SName {
        const CLSID* clsid;
        const char16_t* name;
        DISPID id;
    } const names[] = {
        {&CLSID_PukAdmin, u"changepuk", 1},
        {&CLSID_PukAdmin, u"CLOSESESSION", 2},
        {&CLSID_PukAdmin, u"PukRepaired", 3},
        {&CLSID_PukAdmin, u"sessionOpen", 4},
        {&CLSID_PukAdmin, u"Serial", 5},
        {&CLSID_PukAdmin, u"OpenSession", 6},
        {&CLSID_PukAdmin, u"SwitchPuk", 7},
        {&CLSID_PukAdmin, u"unblockcard", 8},
        {&CLSID_PukAdmin, u"DefaultCryptoLibrary", 9},
        {&CLSID_PukAdmin, u"BASE64CERT", 10},
        {&CLSID_Pkcs10Checker, u"CheckEnroll", 1},
        {&CLSID_Pkcs10Checker, u"checkrenew", 2},
        {&CLSID_Pkcs10Checker, u"ExtractCommonName", 3},
        {&CLSID_Pkcs10Checker, u"AddCaCert", 4},
        {&CLSID_PukAdminHelper, u"compute", 1},
        {&CLSID_PukAdminHelper, u"Generate", 2},
        {&CLSID_PukAdminHelper, u"ENCODE", 3},
    };
    // Each case gets a fresh object, so a lookup depends only on the class and the name; the
    // spellings mix lower, upper and mixed case.
    for (const SName& n : names) {
        CRef<IDispatch> object = CreateObject<IDispatch>(host_, *n.clsid, IID_IDispatch);
        EXPECT_EQ(IdOf(object.Get(), n.name), n.id);
    }

    CRef<IDispatch> checker = CreateObject<IDispatch>(host_, CLSID_Pkcs10Checker, IID_IDispatch);
    std::u16string member = u"checkRENEW", expiry = u"expiry", verify = u"VerifySignature",
                   bogus = u"Bogus";
    // One member name followed by parameter names: the member's id goes to ids[0] and each
    // parameter's position to the following slots.
    OLECHAR* withParameters[] = {member.data(), expiry.data(), bogus.data(), verify.data()};
    DISPID ids[4] = {};
    // One unknown name fails the whole call, yet the known names are still resolved, as the checks
    // below show.
    EXPECT_EQ(checker->GetIDsOfNames(IID_NULL, withParameters, 4, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 2); // parameters are numbered from 0
    // The unknown name gets DISPID_UNKNOWN in its own slot without disturbing its neighbours.
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);
    // VerifySignature is the fourth parameter, position 3, of the member named in ids[0].
    EXPECT_EQ(ids[3], 3);

    OLECHAR* unknown[] = {bogus.data()};
    // The same result holds when the only name asked for is unknown.
    EXPECT_EQ(checker->GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    // Any riid other than IID_NULL is refused with DISP_E_UNKNOWNINTERFACE.
    EXPECT_EQ(checker->GetIDsOfNames(IID_IDispatch, unknown, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
    std::u16string nonAscii = u"Chéckenroll";
    OLECHAR* accented[] = {nonAscii.data()};
    // A name that differs from a member only by an accented letter is not matched, so case folding
    // does not map that letter onto its plain form.
    EXPECT_EQ(checker->GetIDsOfNames(IID_NULL, accented, 1, 0, ids), DISP_E_UNKNOWNNAME);
}

namespace {

// One member called by vtable and by name with the same arguments.
struct SMemberCall {
    // Shown through SCOPED_TRACE when a case fails.
    const char* label;
    const CLSID* clsid;
    const IID* iid;
    const char16_t* name;
    // DISPATCH_PROPERTYPUT cases also need the DISPID_PROPERTYPUT named argument when invoked by
    // name.
    WORD flags;
    // Pushes the same values the vtable call uses, in script order.
    std::function<void(CArgs&)> args;
    // Calls the member through its own interface and, for members with an output, stores it in the
    // variant so its type can be compared with the late-bound result.
    std::function<HRESULT(IUnknown*, const CVelmoraHost&, VARIANT*)>
        vtable; // retval into a variant
};

// A static downcast with no query and no check: object must be the pointer obtained for I's own
// IID.
template <class I>
I* As(IUnknown* object)
{
    return static_cast<I*>(object);
}

// One string is allocated and passed to every string parameter of the call, then freed whatever
// the call returned.
HRESULT WithText(const CVelmoraHost& host, const char16_t* text,
                 const std::function<HRESULT(BSTR)>& call)
{
    BSTR value = host.SysAllocString(text);
    const HRESULT result = call(value);
    host.SysFreeString(value);
    return result;
}

// The retval of a call made before (not in the same expression: the order
// of argument evaluation would be open).
HRESULT StoreText(HRESULT result, BSTR text, const CVelmoraHost& host, VARIANT* out)
{
    // On success ownership of text moves into the variant, which the caller later clears; on
    // failure it is freed here.
    if (SUCCEEDED(result)) {
        out->vt = VT_BSTR;
        out->bstrVal = text;
    } else {
        host.SysFreeString(text);
    }
    return result;
}

// One entry per member of the three classes, each pairing a DISPPARAMS builder with the equivalent
// vtable call.
std::vector<SMemberCall> EveryMember()
{
    const WORD method = DISPATCH_METHOD;
    const WORD get = DISPATCH_PROPERTYGET;
    auto noArgs = [](CArgs&) {};
    // A pointer to a string literal, so the lambdas that copy it with [=] stay valid after this
    // function returns.
    auto pin = u"12345678";
    return {
        {"ChangePuk", &CLSID_PukAdmin, &IID_IPukAdmin, u"ChangePuk", method,
         [=](CArgs& a) { a.Str(pin).Str(pin); },
         [=](IUnknown* o, const CVelmoraHost& h, VARIANT*) {
             return WithText(h, pin, [&](BSTR p) { return As<IPukAdmin>(o)->ChangePuk(p, p); });
         }},
        {"CloseSession", &CLSID_PukAdmin, &IID_IPukAdmin, u"CloseSession", method, noArgs,
         [](IUnknown* o, const CVelmoraHost&, VARIANT*) {
             return As<IPukAdmin>(o)->CloseSession();
         }},
        {"PukRepaired", &CLSID_PukAdmin, &IID_IPukAdmin, u"PukRepaired", get, noArgs,
         [](IUnknown* o, const CVelmoraHost&, VARIANT* r) {
             // The type is set before the call so the variant is consistent whatever
             // get_PukRepaired writes into boolVal.
             r->vt = VT_BOOL;
             return As<IPukAdmin>(o)->get_PukRepaired(&r->boolVal);
         }},
        {"SessionOpen", &CLSID_PukAdmin, &IID_IPukAdmin, u"SessionOpen", get, noArgs,
         [](IUnknown* o, const CVelmoraHost&, VARIANT* r) {
             r->vt = VT_BOOL;
             return As<IPukAdmin>(o)->get_SessionOpen(&r->boolVal);
         }},
        {"Serial", &CLSID_PukAdmin, &IID_IPukAdmin, u"Serial", get, noArgs,
         [](IUnknown* o, const CVelmoraHost& h, VARIANT* r) {
             BSTR text = nullptr;
             const HRESULT called = As<IPukAdmin>(o)->get_Serial(&text);
             return StoreText(called, text, h, r);
         }},
        {"OpenSession", &CLSID_PukAdmin, &IID_IPukAdmin, u"OpenSession", method, noArgs,
         [](IUnknown* o, const CVelmoraHost&, VARIANT*) {
             return As<IPukAdmin>(o)->OpenSession();
         }},
        {"SwitchPuk", &CLSID_PukAdmin, &IID_IPukAdmin, u"SwitchPuk", method,
         [=](CArgs& a) { a.Str(pin); },
         [=](IUnknown* o, const CVelmoraHost& h, VARIANT*) {
             return WithText(h, pin, [&](BSTR p) { return As<IPukAdmin>(o)->SwitchPuk(p); });
         }},
        {"UnblockCard", &CLSID_PukAdmin, &IID_IPukAdmin, u"UnblockCard", method,
         [=](CArgs& a) { a.Str(pin).Str(pin).Str(pin).Str(pin); },
         [=](IUnknown* o, const CVelmoraHost& h, VARIANT*) {
             return WithText(h, pin,
                             [&](BSTR p) { return As<IPukAdmin>(o)->UnblockCard(p, p, p, p); });
         }},
        {"DefaultCryptoLibrary get", &CLSID_PukAdmin, &IID_IPukAdmin, u"DefaultCryptoLibrary", get,
         noArgs,
         [](IUnknown* o, const CVelmoraHost& h, VARIANT* r) {
             BSTR text = nullptr;
             const HRESULT called = As<IPukAdmin>(o)->get_DefaultCryptoLibrary(&text);
             return StoreText(called, text, h, r);
         }},
        {"DefaultCryptoLibrary put", &CLSID_PukAdmin, &IID_IPukAdmin, u"DefaultCryptoLibrary",
         DISPATCH_PROPERTYPUT, [](CArgs& a) { a.Str(u"/nonexistent/module.so"); },
         [](IUnknown* o, const CVelmoraHost& h, VARIANT*) {
             // The path does not exist, so the put may fail; the test only requires both paths to
             // agree.
             return WithText(h, u"/nonexistent/module.so",
                             [&](BSTR p) { return As<IPukAdmin>(o)->put_DefaultCryptoLibrary(p); });
         }},
        {"base64Cert", &CLSID_PukAdmin, &IID_IPukAdmin, u"base64Cert", get, noArgs,
         [](IUnknown* o, const CVelmoraHost& h, VARIANT* r) {
             BSTR text = nullptr;
             const HRESULT called = As<IPukAdmin>(o)->get_base64Cert(&text);
             return StoreText(called, text, h, r);
         }},
        {"CheckEnroll", &CLSID_Pkcs10Checker, &IID_IPkcs10Checker, u"CheckEnroll", method,
         [](CArgs& a) {
             // Eleven strings and then the flag, twelve arguments in all, matching the vtable call
             // below.
             for (int i = 0; i < 11; ++i)
                 a.Str(u"x");
             a.Bool(VARIANT_FALSE);
         },
         [](IUnknown* o, const CVelmoraHost& h, VARIANT* r) {
             return WithText(h, u"x", [&](BSTR x) {
                 // Written into the variant whatever CheckEnroll returns, so direct always has
                 // type VT_I4.
                 EPkcs10CheckResult code = chkOK;
                 const HRESULT result = As<IPkcs10Checker>(o)->CheckEnroll(
                     x, x, x, x, x, x, x, x, x, x, x, VARIANT_FALSE, &code);
                 r->vt = VT_I4;
                 r->lVal = code;
                 return result;
             });
         }},
        {"CheckRenew", &CLSID_Pkcs10Checker, &IID_IPkcs10Checker, u"CheckRenew", method,
         [](CArgs& a) { a.Str(u"x").Str(u"x").R8(45000.0).Bool(VARIANT_TRUE); },
         [](IUnknown* o, const CVelmoraHost& h, VARIANT* r) {
             return WithText(h, u"x", [&](BSTR x) {
                 EPkcs10CheckResult code = chkOK;
                 // The vtable call takes the expiry through a pointer; the late-bound call passes
                 // the same number as a plain VT_R8.
                 DATE expiry = 45000.0;
                 const HRESULT result =
                     As<IPkcs10Checker>(o)->CheckRenew(x, x, &expiry, VARIANT_TRUE, &code);
                 r->vt = VT_I4;
                 r->lVal = code;
                 return result;
             });
         }},
        {"ExtractCommonName", &CLSID_Pkcs10Checker, &IID_IPkcs10Checker, u"ExtractCommonName",
         method, [](CArgs& a) { a.Str(u"x"); },
         [](IUnknown* o, const CVelmoraHost& h, VARIANT* r) {
             return WithText(h, u"x", [&](BSTR x) {
                 BSTR text = nullptr;
                 const HRESULT called = As<IPkcs10Checker>(o)->ExtractCommonName(x, &text);
                 return StoreText(called, text, h, r);
             });
         }},
        {"AddCaCert", &CLSID_Pkcs10Checker, &IID_IPkcs10Checker, u"AddCaCert", method,
         [](CArgs& a) { a.Str(u"x"); },
         [](IUnknown* o, const CVelmoraHost& h, VARIANT*) {
             return WithText(h, u"x", [&](BSTR x) { return As<IPkcs10Checker>(o)->AddCaCert(x); });
         }},
        {"Compute", &CLSID_PukAdminHelper, &IID_IPukAdminHelper, u"Compute", method,
         [](CArgs& a) { a.Str(u"x").Str(u"x").Str(u"x"); },
         [](IUnknown* o, const CVelmoraHost& h, VARIANT* r) {
             return WithText(h, u"x", [&](BSTR x) {
                 BSTR text = nullptr;
                 const HRESULT called = As<IPukAdminHelper>(o)->Compute(x, x, x, &text);
                 return StoreText(called, text, h, r);
             });
         }},
        {"Generate", &CLSID_PukAdminHelper, &IID_IPukAdminHelper, u"Generate", method,
         [](CArgs& a) { a.I4(8); },
         [](IUnknown* o, const CVelmoraHost& h, VARIANT* r) {
             // Generate needs no input string, so WithText is not used here.
             BSTR text = nullptr;
             const HRESULT called = As<IPukAdminHelper>(o)->Generate(8, &text);
             return StoreText(called, text, h, r);
         }},
        {"Encode", &CLSID_PukAdminHelper, &IID_IPukAdminHelper, u"Encode", method,
         [](CArgs& a) { a.Str(u"x").Str(u"x"); },
         [](IUnknown* o, const CVelmoraHost& h, VARIANT* r) {
             return WithText(h, u"x", [&](BSTR x) {
                 BSTR text = nullptr;
                 const HRESULT called = As<IPukAdminHelper>(o)->Encode(x, x, &text);
                 return StoreText(called, text, h, r);
             });
         }},
    };
}

} // namespace

TEST_F(DispatchTest, EveryMemberByVtableAndByNameAgree)
{
    // Each member is called directly first, then by name with equal arguments, and the two
    // outcomes must match.
    for (const SMemberCall& m : EveryMember()) {
        SCOPED_TRACE(m.label);
        // Fresh objects for each path, so that no state carries over.
        CRef<IUnknown> byVtable = CreateObject<IUnknown>(host_, *m.clsid, *m.iid);
        CRef<IDispatch> byName = CreateObject<IDispatch>(host_, *m.clsid, IID_IDispatch);
        VARIANT direct;
        host_.VariantInit(&direct);
        // The direct call may fail, as when the token library is missing; the failure code is what
        // the late-bound call is checked against.
        const HRESULT vtableResult = m.vtable(byVtable.Get(), host_, &direct);
        // Discards any error record the direct call left, so it cannot be mistaken for one made by
        // the Invoke that follows.
        host_.TakeRecord();

        CArgs args(host_);
        m.args(args);
        VARIANT result;
        host_.VariantInit(&result);
        EXCEPINFO exception{};
        // A property put by name needs DISPID_PROPERTYPUT as its named argument; without it Invoke
        // answers DISP_E_PARAMNOTFOUND, as ArgumentFaultsGetTheirResults shows.
        const bool put = m.flags == DISPATCH_PROPERTYPUT;
        const HRESULT invokeResult =
            Call(byName.Get(), m.name, m.flags,
                 args.Params(put ? std::vector<DISPID>{DISPID_PROPERTYPUT} : std::vector<DISPID>{}),
                 &result, &exception);
        // Only the result type is compared, not the value.
        if (SUCCEEDED(vtableResult)) {
            EXPECT_EQ(invokeResult, S_OK);
            EXPECT_EQ(result.vt, direct.vt);
        } else {
            // A failing member surfaces as DISP_E_EXCEPTION, with the member's own HRESULT in
            // scode and no result.
            EXPECT_EQ(invokeResult, DISP_E_EXCEPTION);
            EXPECT_EQ(exception.scode, vtableResult);
            EXPECT_EQ(result.vt, VT_EMPTY);
        }
        // Invoke may fill the EXCEPINFO strings, which belong to the caller.
        host_.SysFreeString(exception.bstrSource);
        host_.SysFreeString(exception.bstrDescription);
        host_.SysFreeString(exception.bstrHelpFile);
        host_.VariantClear(&result);
        host_.VariantClear(&direct);
        // Clears the record the late-bound call may have left, so the next member starts without
        // one.
        host_.TakeRecord();
    }
}

TEST_F(DispatchTest, ArgumentFaultsGetTheirResults)
{
    CRef<IDispatch> helper = CreateObject<IDispatch>(host_, CLSID_PukAdminHelper, IID_IDispatch);
    CRef<IDispatch> checker = CreateObject<IDispatch>(host_, CLSID_Pkcs10Checker, IID_IDispatch);
    CRef<IDispatch> admin = CreateObject<IDispatch>(host_, CLSID_PukAdmin, IID_IDispatch);
    struct SFault {
        const char* label;
        IDispatch* object;
        const char16_t* name;
        WORD flags;
        std::function<void(CArgs&)> args;
        std::vector<DISPID> named;
        HRESULT result;
        // puArgErr indexes rgvarg, which runs last argument first; ~0u means Invoke must leave it
        // as it was.
        UINT argError; // ~0u: not set
    } const faults[] = {
        {"text for a long",
         helper.Get(),
         u"Generate",
         DISPATCH_METHOD,
         [](CArgs& a) { a.Str(u"abc"); },
         {},
         DISP_E_TYPEMISMATCH,
         0},
        {"long out of range",
         helper.Get(),
         u"Generate",
         DISPATCH_METHOD,
         [](CArgs& a) { a.R8(1e10); },
         {},
         DISP_E_OVERFLOW,
         0},
        {"too few",
         helper.Get(),
         u"Generate",
         DISPATCH_METHOD,
         [](CArgs&) {},
         {},
         DISP_E_BADPARAMCOUNT,
         ~0u},
        {"too many",
         helper.Get(),
         u"Compute",
         DISPATCH_METHOD,
         [](CArgs& a) { a.Str(u"1").Str(u"2").Str(u"3").Str(u"4"); },
         {},
         DISP_E_BADPARAMCOUNT,
         ~0u},
        {"null for a string",
         helper.Get(),
         u"Encode",
         DISPATCH_METHOD,
         [](CArgs& a) { a.Str(u"x").Null(); },
         {},
         DISP_E_TYPEMISMATCH,
         0}, // the second argument sits at index 0
        {"unknown type code",
         helper.Get(),
         u"Encode",
         DISPATCH_METHOD,
         [](CArgs& a) { a.Raw(0x2000 | VT_BSTR).Str(u"x"); },
         {},
         DISP_E_BADVARTYPE,
         1},
        {"required marked missing",
         checker.Get(),
         u"AddCaCert",
         DISPATCH_METHOD,
         [](CArgs& a) { a.Missing(); },
         {},
         DISP_E_PARAMNOTOPTIONAL,
         0},
        {"ten of eleven required",
         checker.Get(),
         u"CheckEnroll",
         DISPATCH_METHOD,
         [](CArgs& a) {
             // Ten strings where CheckEnroll needs eleven; only VerifySignature may be left out.
             for (int i = 0; i < 10; ++i)
                 a.Str(u"x");
         },
         {},
         DISP_E_BADPARAMCOUNT,
         ~0u},
        {"named argument beyond the parameters",
         helper.Get(),
         u"Generate",
         DISPATCH_METHOD,
         [](CArgs& a) { a.I4(8); },
         {1},
         DISP_E_PARAMNOTFOUND,
         0},
        {"put without its named value",
         admin.Get(),
         u"DefaultCryptoLibrary",
         DISPATCH_PROPERTYPUT,
         [](CArgs& a) { a.Str(u"x"); },
         {},
         DISP_E_PARAMNOTFOUND,
         ~0u},
        {"method called as a property",
         helper.Get(),
         u"Generate",
         DISPATCH_PROPERTYGET,
         [](CArgs& a) { a.I4(8); },
         {},
         DISP_E_MEMBERNOTFOUND,
         ~0u},
        {"read-only property put",
         admin.Get(),
         u"Serial",
         DISPATCH_PROPERTYPUT,
         [](CArgs& a) { a.Str(u"x"); },
         {DISPID_PROPERTYPUT},
         DISP_E_MEMBERNOTFOUND,
         ~0u},
    };
    // Each case builds its arguments, invokes by name and checks the HRESULT, the argument index
    // and that no result was produced.
    for (const SFault& f : faults) {
        SCOPED_TRACE(f.label);
        CArgs args(host_);
        f.args(args);
        // Starts as the "not set" value, so cases expecting ~0u prove Invoke did not write it.
        UINT argError = ~0u;
        VARIANT result;
        host_.VariantInit(&result);
        EXPECT_EQ(
            Call(f.object, f.name, f.flags, args.Params(f.named), &result, nullptr, &argError),
            f.result);
        EXPECT_EQ(argError, f.argError);
        // A call refused for its arguments must leave the result variant empty.
        EXPECT_EQ(result.vt, VT_EMPTY);
    }

    // An empty DISPPARAMS for calls that fail before any argument is read.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // 99 is no member's id.
    EXPECT_EQ(helper->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // 2 is Generate's id, so only the non-null riid causes this refusal.
    EXPECT_EQ(
        helper->Invoke(2, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);
    // Without a DISPPARAMS at all the call is refused with E_INVALIDARG, even for a known member.
    EXPECT_EQ(helper->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
}

TEST_F(DispatchTest, ScriptStyleArgumentsReachTheMember)
{
    // Each call here must get past argument handling: the member's own result
    // (S_OK or DISP_E_EXCEPTION), never a DISP_E_* of the arguments.
    CRef<IDispatch> checker = CreateObject<IDispatch>(host_, CLSID_Pkcs10Checker, IID_IDispatch);
    CRef<IDispatch> helper = CreateObject<IDispatch>(host_, CLSID_PukAdminHelper, IID_IDispatch);
    CRef<IDispatch> admin = CreateObject<IDispatch>(host_, CLSID_PukAdmin, IID_IDispatch);
    // Captured by reference by one of the lambdas below, so it must outlive the calls table; it is
    // cleared once the loop ends.
    VARIANT variable; // a script variable passed by reference
    host_.VariantInit(&variable);
    variable.vt = VT_R8;
    variable.dblVal = 45000.5;
    struct SCall {
        const char* label;
        IDispatch* object;
        const char16_t* name;
        WORD flags;
        std::function<void(CArgs&)> args;
        std::vector<DISPID> named;
    } const calls[] = {
        {"VerifySignature omitted",
         checker.Get(),
         u"CheckEnroll",
         DISPATCH_METHOD,
         [](CArgs& a) {
             // VerifySignature is left off entirely, which must count as omitted.
             for (int i = 0; i < 11; ++i)
                 a.Str(u"x");
         },
         {}},
        {"VerifySignature marked missing",
         checker.Get(),
         u"CheckEnroll",
         DISPATCH_METHOD,
         [](CArgs& a) {
             for (int i = 0; i < 11; ++i)
                 a.Str(u"x");
             // VerifySignature is passed but marked missing, the other way a script skips an
             // optional argument.
             a.Missing();
         },
         {}},
        {"numbers for strings and a number for the flag",
         checker.Get(),
         u"CheckEnroll",
         DISPATCH_METHOD,
         [](CArgs& a) {
             // Every string parameter gets a long and the flag gets a long, so each must be
             // converted.
             for (int i = 0; i < 11; ++i)
                 a.I4(i);
             a.I4(0);
         },
         {}},
        {"expiry by reference, flag omitted",
         checker.Get(),
         u"CheckRenew",
         DISPATCH_METHOD,
         [&](CArgs& a) { a.Str(u"x").Str(u"x").Ref(&variable); },
         {}},
        {"long from a numeric string",
         helper.Get(),
         u"Generate",
         DISPATCH_METHOD,
         [](CArgs& a) { a.Str(u" 8 "); },
         {}},
        {"long from a double",
         helper.Get(),
         u"Generate",
         DISPATCH_METHOD,
         [](CArgs& a) { a.R8(8.4); },
         {}},
        {"named argument",
         helper.Get(),
         u"Generate",
         DISPATCH_METHOD,
         [](CArgs& a) { a.I4(8); },
         {0}},
        {"property as method and get",
         admin.Get(),
         u"SessionOpen",
         DISPATCH_METHOD | DISPATCH_PROPERTYGET,
         [](CArgs&) {},
         {}},
        {"property put",
         admin.Get(),
         u"DefaultCryptoLibrary",
         DISPATCH_PROPERTYPUT,
         [](CArgs& a) { a.Str(u"/nonexistent/module.so"); },
         {DISPID_PROPERTYPUT}},
    };
    for (const SCall& c : calls) {
        SCOPED_TRACE(c.label);
        CArgs args(host_);
        c.args(args);
        VARIANT result;
        host_.VariantInit(&result);
        EXCEPINFO exception{};
        const HRESULT outcome =
            Call(c.object, c.name, c.flags, args.Params(c.named), &result, &exception);
        // Any DISP_E_* code from argument handling fails here; the member's own failures arrive as
        // DISP_E_EXCEPTION.
        EXPECT_TRUE(outcome == S_OK || outcome == DISP_E_EXCEPTION) << std::hex << outcome;
        host_.SysFreeString(exception.bstrSource);
        host_.SysFreeString(exception.bstrDescription);
        host_.VariantClear(&result);
        host_.TakeRecord();
    }
    // The by-reference variable is owned here, not by any CArgs.
    host_.VariantClear(&variable);
}

TEST_F(DispatchTest, FailingMemberFillsExceptionFromItsOwnRecord)
{
    // Registered so the exception's source can be the class's ProgID.
    ASSERT_EQ(host_.DllRegisterServer(), S_OK);
    CRef<IDispatch> helper = CreateObject<IDispatch>(host_, CLSID_PukAdminHelper, IID_IDispatch);
    CArgs args(host_);
    args.Str(u"bad").Str(u"bad").Str(u"bad");
    EXCEPINFO exception{};
    VARIANT result;
    host_.VariantInit(&result);
    // Three unusable inputs make Compute fail, which Invoke reports as DISP_E_EXCEPTION.
    ASSERT_EQ(Call(helper.Get(), u"Compute", DISPATCH_METHOD, args.Params(), &result, &exception),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_INVALIDARG);
    // The record's source and description are carried into the EXCEPINFO, and Take frees each
    // string.
    EXPECT_EQ(host_.Take(exception.bstrSource), u"Velmora.PukAdminHelper.1");
    EXPECT_FALSE(host_.Take(exception.bstrDescription).empty());
    EXPECT_EQ(exception.bstrHelpFile, nullptr);
    EXPECT_FALSE(host_.TakeRecord().present); // the record went into the exception

    // Without a place for the exception the record stays for the host.
    ASSERT_EQ(Call(helper.Get(), u"Compute", DISPATCH_METHOD, args.Params(), &result, nullptr),
              DISP_E_EXCEPTION);
    // With no EXCEPINFO the record stays for the host to collect; it is not taken here, so it is
    // still present for the checks below.
    EXPECT_TRUE(host_.TakeRecord().present);

    // A record left by an earlier failure does not describe a failure that
    // sets none (here: a null output, E_POINTER without a record).
    ASSERT_EQ(Call(helper.Get(), u"Compute", DISPATCH_METHOD, args.Params(), &result, nullptr),
              DISP_E_EXCEPTION);
    // A direct call with a null output fails with E_POINTER and leaves no new record, so the stale
    // one from Compute remains.
    CRef<IPukAdminHelper> direct =
        CreateObject<IPukAdminHelper>(host_, CLSID_PukAdminHelper, IID_IPukAdminHelper);
    EXPECT_EQ(direct->Generate(8, nullptr), E_POINTER);
    CRef<IDispatch> checker = CreateObject<IDispatch>(host_, CLSID_Pkcs10Checker, IID_IDispatch);
    CArgs none(host_);
    none.Str(u"not base64 at all");
    EXCEPINFO quiet{};
    // If ExtractCommonName fails, its EXCEPINFO must not be filled from the stale Compute record;
    // this input's outcome is not pinned down, so the check only runs on failure.
    const HRESULT outcome =
        Call(checker.Get(), u"ExtractCommonName", DISPATCH_METHOD, none.Params(), &result, &quiet);
    if (outcome == DISP_E_EXCEPTION) {
        EXPECT_EQ(quiet.bstrDescription, nullptr);
        EXPECT_EQ(quiet.bstrSource, nullptr);
    }
    host_.VariantClear(&result);
    // Invoking ExtractCommonName did not consume the earlier record either.
    EXPECT_TRUE(host_.TakeRecord().present); // the earlier record is still there
}

TEST_F(DispatchTest, TypeInformationDescribesTheInterface)
{
    CRef<IDispatch> admin = CreateObject<IDispatch>(host_, CLSID_PukAdmin, IID_IDispatch);
    CRef<ITypeInfo> info;
    // The interface has exactly one type description, at index 0.
    ASSERT_EQ(admin->GetTypeInfo(0, 0, reinterpret_cast<ITypeInfo**>(info.Out())), S_OK);
    ITypeInfo* other = nullptr;
    EXPECT_EQ(admin->GetTypeInfo(1, 0, &other), DISP_E_BADINDEX);

    BSTR name = nullptr;
    BSTR doc = nullptr;
    DWORD context = 5;
    // MEMBERID_NIL (-1) asks for the documentation of the interface itself rather than of a
    // member.
    ASSERT_EQ(info->GetDocumentation(-1, &name, &doc, &context, nullptr), S_OK);
    EXPECT_EQ(host_.Take(name), u"IPukAdmin");
    EXPECT_EQ(host_.Take(doc), u"IPukAdmin Interface");
    // Id 10 is base64Cert, as the name table in NamesMatchWithoutRegardToCase also shows.
    ASSERT_EQ(info->GetDocumentation(10, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(host_.Take(name), u"base64Cert");
    EXPECT_EQ(host_.Take(doc), u"property Certificate");
    // An id that belongs to no member.
    EXPECT_EQ(info->GetDocumentation(77, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

    BSTR names[8] = {};
    UINT count = 0;
    // Id 8 is UnblockCard: GetNames returns the member name followed by its four parameter names,
    // five of the eight slots.
    ASSERT_EQ(info->GetNames(8, names, 8, &count), S_OK);
    ASSERT_EQ(count, 5u);
    const char16_t* expected[] = {u"UnblockCard", u"Puk", u"NewUsername", u"NewPassword",
                                  u"NewPin"};
    for (UINT i = 0; i < count; ++i)
        EXPECT_EQ(host_.Take(names[i]), expected[i]);

    TYPEATTR* attributes = nullptr;
    // This type description gives no TYPEATTR.
    EXPECT_EQ(info->GetTypeAttr(&attributes), E_NOTIMPL);

    std::u16string member = u"sessionopen";
    OLECHAR* memberNames[] = {member.data()};
    MEMBERID id = 0;
    // Names resolve without regard to case here too, giving the same id 4 as
    // IDispatch::GetIDsOfNames.
    ASSERT_EQ(info->GetIDsOfNames(memberNames, 1, &id), S_OK);
    EXPECT_EQ(id, 4);
    CRef<IPukAdmin> dual;
    ASSERT_EQ(admin->QueryInterface(IID_IPukAdmin, dual.Out()), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Invoking through the type description needs the dual interface pointer as its instance.
    EXPECT_EQ(info->Invoke(dual.Get(), 99, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // SessionOpen's result depends on session state, so either its value or the member's own
    // failure is accepted.
    const HRESULT invoked =
        info->Invoke(dual.Get(), 4, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr);
    EXPECT_TRUE(invoked == S_OK || invoked == DISP_E_EXCEPTION);
}
