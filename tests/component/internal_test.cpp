// Inside the component (linked statically): the dispatch table against
// recording objects, the method frame with injected exhaustion, error
// reporting, and the module's teardown.
#include "component/dispatcher.h"
#include "component/method_frame.h"
#include "component/module.h"
#include "component/pkcs10_checker.h"
#include "component/pkcs10_checker2.h"
#include "component/puk_admin.h"
#include "component/puk_admin_helper.h"
#include "component/registration.h"
#include "platform/error_info.h"
#include "platform/registry.h"
#include "platform/temp_registry.h"
#include "runtime/error_report.h"
#include "velmora/exports.h"
#include "velmora/guids.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Velmora;

namespace {

// Keeps the BSTR's full length from SysStringLen rather than stopping at a null, and maps a null
// BSTR to "(null)" so an expectation can tell a null result from an empty string.
std::u16string Text(BSTR text)
{
    return text == nullptr ? u"(null)" : std::u16string(text, SysStringLen(text));
}

// Records which member was called with which arguments. IUnknown and
// IDispatch are never reached by the dispatcher.
struct CRecorder {
    // Name of the last member reached through Note; it stays an empty string on a fresh object,
    // which is how the tests see that no member was called.
    std::string member;
    // Grows across calls because Note appends, so callers clear it between calls or compare only
    // its last element.
    std::vector<std::u16string> texts;
    // Replaced on every call, unlike texts, so it always holds the numbers of the most recent
    // call.
    std::vector<long> numbers;
    // Returned by every Note, so setting it before a call makes the fake member fail with that
    // code.
    HRESULT result = S_OK;

    // Records the member name, appends each BSTR argument as text and replaces the numbers, then
    // returns result so each fake member can end with return Note(...).
    HRESULT Note(const char* name, std::initializer_list<BSTR> arguments = {},
                 std::initializer_list<long> values = {})
    {
        member = name;
        for (BSTR text : arguments)
            texts.push_back(Text(text));
        numbers.assign(values);
        return result;
    }
};

// AddRef and Release return 1 without counting, so the fakes can live on the stack and are never
// freed through a reference count; the other members only return E_NOTIMPL.
#define VELMORA_NO_UNKNOWN                                                                         \
    HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }                          \
    ULONG AddRef() override { return 1; }                                                          \
    ULONG Release() override { return 1; }                                                         \
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                                 \
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                    \
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }   \
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override  \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }

// Each member records its name and string arguments; each getter writes a fixed value first, so
// the dispatcher's result can be checked for its type, VT_BOOL for the flags and VT_BSTR for the
// allocated strings that the caller's VariantClear frees.
struct CFakePukAdmin : IPukAdmin, CRecorder {
    VELMORA_NO_UNKNOWN
    HRESULT ChangePuk(BSTR a, BSTR b) override { return Note("ChangePuk", {a, b}); }
    HRESULT CloseSession() override { return Note("CloseSession"); }
    HRESULT get_PukRepaired(VARIANT_BOOL* v) override
    {
        *v = VARIANT_TRUE;
        return Note("get_PukRepaired");
    }
    HRESULT get_SessionOpen(VARIANT_BOOL* v) override
    {
        *v = VARIANT_FALSE;
        return Note("get_SessionOpen");
    }
    HRESULT get_Serial(BSTR* v) override
    {
        *v = SysAllocString(u"serial");
        return Note("get_Serial");
    }
    HRESULT OpenSession() override { return Note("OpenSession"); }
    HRESULT SwitchPuk(BSTR a) override { return Note("SwitchPuk", {a}); }
    HRESULT UnblockCard(BSTR a, BSTR b, BSTR c, BSTR d) override
    {
        return Note("UnblockCard", {a, b, c, d});
    }
    HRESULT get_DefaultCryptoLibrary(BSTR* v) override
    {
        *v = SysAllocString(u"lib");
        return Note("get_DefaultCryptoLibrary");
    }
    HRESULT put_DefaultCryptoLibrary(BSTR a) override
    {
        return Note("put_DefaultCryptoLibrary", {a});
    }
    HRESULT get_base64Cert(BSTR* v) override
    {
        *v = SysAllocString(u"cert");
        return Note("get_base64Cert");
    }
};

// Gives CheckEnroll a fixed result code and lets CheckRenew hand back a chosen expiry, so both the
// returned value and the write-back of the caller's variable can be checked.
struct CFakeChecker final : IPkcs10Checker, CRecorder {
    VELMORA_NO_UNKNOWN
    DATE expiryOut = 0;
    // Writes chkInvalidTransactionLimit so the result's VT_I4 value can be compared, and records
    // verify as a number, VARIANT_TRUE being -1 and VARIANT_FALSE 0.
    HRESULT CheckEnroll(BSTR a, BSTR b, BSTR c, BSTR d, BSTR e, BSTR f, BSTR g, BSTR h, BSTR i,
                        BSTR j, BSTR k, VARIANT_BOOL verify, EPkcs10CheckResult* r) override
    {
        *r = chkInvalidTransactionLimit;
        return Note("CheckEnroll", {a, b, c, d, e, f, g, h, i, j, k}, {verify});
    }
    HRESULT CheckRenew(BSTR a, BSTR b, DATE* expiry, VARIANT_BOOL verify,
                       EPkcs10CheckResult* r) override
    {
        // Records the incoming expiry truncated to long before overwriting it, so 45000.0 is
        // recorded as 45000 while expiryOut, such as 47000.25, is written back.
        Note("CheckRenew", {a, b}, {static_cast<long>(*expiry), verify});
        *expiry = expiryOut;
        *r = chkOK;
        // The expiry is written even when result is a failure, so a caller's variable that stays
        // unchanged after a failing call shows that the dispatcher did not copy the value back.
        return result;
    }
    HRESULT ExtractCommonName(BSTR a, BSTR* r) override
    {
        *r = SysAllocString(u"cn");
        return Note("ExtractCommonName", {a});
    }
    HRESULT AddCaCert(BSTR a) override { return Note("AddCaCert", {a}); }
};

struct CFakeHelper final : IPukAdminHelper, CRecorder {
    VELMORA_NO_UNKNOWN
    HRESULT Compute(BSTR a, BSTR b, BSTR c, BSTR* r) override
    {
        *r = SysAllocString(u"puk");
        return Note("Compute", {a, b, c});
    }
    HRESULT Generate(LONG size, BSTR* r) override
    {
        // Allocates the output only on success, so a failing Generate leaves *r untouched and
        // yields no string to free.
        if (result == S_OK)
            *r = SysAllocString(u"1234");
        return Note("Generate", {}, {size});
    }
    HRESULT Encode(BSTR a, BSTR b, BSTR* r) override
    {
        *r = SysAllocString(u"enc");
        return Note("Encode", {a, b});
    }
};

// Positional arguments, first first; strings "a0", "a1", ...
struct CArguments {
    // DISPPARAMS keeps arguments last-first, so the constructor reverses them: {a0, a1, a2} is
    // stored as {a2, a1, a0}.
    std::vector<VARIANT> reversed;
    DISPPARAMS params{};
    std::vector<DISPID> named;

    explicit CArguments(std::vector<VARIANT> first, std::vector<DISPID> namedIds = {})
        : reversed(first.rbegin(), first.rend()), named(std::move(namedIds))
    {
        // Points params into the two vectors' storage, so a CArguments must not be copied or have
        // its vectors resized after construction; with no named ids the pointer is null.
        params = {reversed.data(), named.empty() ? nullptr : named.data(),
                  static_cast<UINT>(reversed.size()), static_cast<UINT>(named.size())};
    }
    // Frees each BSTR made by Str; clearing a VT_BYREF variant does not free its target, so a Ref
    // argument leaves the caller's variable to the caller.
    ~CArguments()
    {
        for (VARIANT& v : reversed)
            VariantClear(&v);
    }
};

// A variant of one type holding one value.
template <class T>
VARIANT Of(VARTYPE type, T VARIANT::*member, T value)
{
    // Only vt and the chosen member are set; the rest of the VARIANT stays uninitialised.
    VARIANT v;
    v.vt = type;
    v.*member = value;
    return v;
}

// The new BSTR is owned by the variant and freed by VariantClear, usually in the CArguments
// destructor.
VARIANT Str(const char16_t* text) { return Of(VT_BSTR, &VARIANT::bstrVal, SysAllocString(text)); }
VARIANT I4(LONG x) { return Of(VT_I4, &VARIANT::lVal, x); }
VARIANT R8(double x) { return Of(VT_R8, &VARIANT::dblVal, x); }
VARIANT Date(DATE x) { return Of(VT_DATE, &VARIANT::date, x); }
// VT_VARIANT | VT_BYREF lets the callee write back into the caller's variant; the target is not
// owned.
VARIANT Ref(VARIANT* target)
{
    return Of(static_cast<VARTYPE>(VT_VARIANT | VT_BYREF), &VARIANT::pvarVal, target);
}

// "a0", "a1", ... "a10".
std::u16string Name(int i)
{
    // Widens the decimal digits one character at a time, which suffices because they are ASCII: 10
    // gives u"a10".
    const std::string digits = std::to_string(i);
    return u"a" + std::u16string(digits.begin(), digits.end());
}

// Builds n freshly allocated string arguments in positional order; Strings(3) is a0, a1, a2.
std::vector<VARIANT> Strings(int n)
{
    std::vector<VARIANT> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Str(Name(i).c_str()));
    return out;
}

// The texts a recorder should hold after receiving Strings(n) in order.
std::vector<std::u16string> Expected(int n)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Name(i));
    return out;
}

} // namespace

TEST(DispatchTable, EachDispidReachesItsVtableMemberWithArgumentsInOrder)
{
    // texts counts the string arguments and retval is the expected vt of the result; CheckRenew
    // and Generate are left out here because they take a date reference and a number, and get
    // their own checks.
    struct SRow {
        const SInterfaceDescription* description;
        DISPID id;
        WORD flags;
        int texts;
        const char* member;
        VARTYPE retval;
    } const rows[] = {
        {&PukAdminDescription, 1, DISPATCH_METHOD, 2, "ChangePuk", VT_EMPTY},
        {&PukAdminDescription, 2, DISPATCH_METHOD, 0, "CloseSession", VT_EMPTY},
        {&PukAdminDescription, 3, DISPATCH_PROPERTYGET, 0, "get_PukRepaired", VT_BOOL},
        {&PukAdminDescription, 4, DISPATCH_PROPERTYGET, 0, "get_SessionOpen", VT_BOOL},
        {&PukAdminDescription, 5, DISPATCH_PROPERTYGET, 0, "get_Serial", VT_BSTR},
        {&PukAdminDescription, 6, DISPATCH_METHOD, 0, "OpenSession", VT_EMPTY},
        {&PukAdminDescription, 7, DISPATCH_METHOD, 1, "SwitchPuk", VT_EMPTY},
        {&PukAdminDescription, 8, DISPATCH_METHOD, 4, "UnblockCard", VT_EMPTY},
        {&PukAdminDescription, 9, DISPATCH_PROPERTYGET, 0, "get_DefaultCryptoLibrary", VT_BSTR},
        {&PukAdminDescription, 10, DISPATCH_PROPERTYGET, 0, "get_base64Cert", VT_BSTR},
        {&Pkcs10CheckerDescription, 1, DISPATCH_METHOD, 11, "CheckEnroll", VT_I4},
        {&Pkcs10CheckerDescription, 3, DISPATCH_METHOD, 1, "ExtractCommonName", VT_BSTR},
        {&Pkcs10CheckerDescription, 4, DISPATCH_METHOD, 1, "AddCaCert", VT_EMPTY},
        {&PukAdminHelperDescription, 1, DISPATCH_METHOD, 3, "Compute", VT_BSTR},
        {&PukAdminHelperDescription, 3, DISPATCH_METHOD, 2, "Encode", VT_BSTR},
    };
    CFakePukAdmin admin;
    CFakeChecker checker;
    CFakeHelper helper;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.member);
        // The same fake is picked twice because CRecorder and the interface are separate base
        // subobjects, and static_cast adjusts the pointer to each of them.
        CRecorder* recorder = row.description == &PukAdminDescription
            ? static_cast<CRecorder*>(&admin)
            : row.description == &Pkcs10CheckerDescription ? static_cast<CRecorder*>(&checker)
                                                           : static_cast<CRecorder*>(&helper);
        IDispatch* instance = row.description == &PukAdminDescription
            ? static_cast<IDispatch*>(&admin)
            : row.description == &Pkcs10CheckerDescription ? static_cast<IDispatch*>(&checker)
                                                           : static_cast<IDispatch*>(&helper);
        // Texts accumulate across calls, so each row starts empty and Expected matches exactly.
        recorder->texts.clear();
        CArguments args(Strings(row.texts));
        VARIANT result;
        // Initialised so VariantClear is valid when a method returns no value and result stays
        // VT_EMPTY.
        VariantInit(&result);
        ASSERT_EQ(DispatchInvoke(*row.description, instance, row.id, IID_NULL, row.flags,
                                 &args.params, &result, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(recorder->member, row.member);
        EXPECT_EQ(recorder->texts, Expected(row.texts));
        // A string getter leaves a BSTR in result, freed by the VariantClear below.
        EXPECT_EQ(result.vt, row.retval);
        VariantClear(&result);
    }

    // A property put needs its value named DISPID_PROPERTYPUT; with DISPATCH_PROPERTYPUT, DISPID 9
    // reaches put_DefaultCryptoLibrary instead of the getter.
    CArguments put({Str(u"name")}, {DISPID_PROPERTYPUT});
    ASSERT_EQ(DispatchInvoke(PukAdminDescription, &admin, 9, IID_NULL, DISPATCH_PROPERTYPUT,
                             &put.params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(admin.member, "put_DefaultCryptoLibrary");
    // back() is used because texts still holds the strings of the earlier rows.
    EXPECT_EQ(admin.texts.back(), u"name");

    // Generate takes a LONG, so I4(6) must arrive as the size 6 in numbers rather than as text.
    CArguments size({I4(6)});
    VARIANT result;
    ASSERT_EQ(DispatchInvoke(PukAdminHelperDescription, &helper, 2, IID_NULL, DISPATCH_METHOD,
                             &size.params, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(helper.member, "Generate");
    EXPECT_EQ(helper.numbers, std::vector<long>{6});
    EXPECT_EQ(Text(result.bstrVal), u"1234");
    VariantClear(&result);
}

TEST(DispatchTable, OmittedVerifySignatureIsTrueAndAFalseOneArrives)
{
    CFakeChecker checker;
    VARIANT result;
    // Only the eleven strings are passed; the dispatcher must supply VARIANT_TRUE for the missing
    // verify flag.
    CArguments omitted(Strings(11));
    ASSERT_EQ(DispatchInvoke(Pkcs10CheckerDescription, &checker, 1, IID_NULL, DISPATCH_METHOD,
                             &omitted.params, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(checker.numbers, std::vector<long>{VARIANT_TRUE});
    EXPECT_EQ(result.vt, VT_I4);
    // The enum result written by the fake comes back as a VT_I4 holding the same value.
    EXPECT_EQ(result.lVal, chkInvalidTransactionLimit);

    // Twelve positional arguments, the last a VT_BOOL false for the verify flag.
    std::vector<VARIANT> withFlag = Strings(11);
    VARIANT no;
    no.vt = VT_BOOL;
    no.boolVal = VARIANT_FALSE;
    withFlag.push_back(no);
    CArguments given(withFlag);
    ASSERT_EQ(DispatchInvoke(Pkcs10CheckerDescription, &checker, 1, IID_NULL, DISPATCH_METHOD,
                             &given.params, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(checker.numbers, std::vector<long>{VARIANT_FALSE});

    // By name: the flag alone, the rest positional.
    std::vector<VARIANT> named = {no};
    // The copied variants take over the BSTRs of a temporary vector, so named now owns them and
    // they are freed once, through ordered.
    for (VARIANT& v : Strings(11))
        named.push_back(v);
    // rgvarg holds the named argument first, then the positional ones reversed.
    std::vector<VARIANT> ordered(named.rbegin(), named.rend() - 1);
    // Puts the named flag at rgvarg[0], giving {flag, a10, ..., a0}, with the named arguments
    // ahead of the reversed positional ones.
    ordered.insert(ordered.begin(), named[0]);
    // The id the dispatcher maps to the verify flag, the parameter that follows the eleven
    // strings.
    DISPID flagId = 11;
    // cArgs counts all twelve arguments, the named one included; cNamedArgs is 1.
    DISPPARAMS params{ordered.data(), &flagId, 12, 1};
    // Note replaces numbers anyway; clearing keeps the VARIANT_FALSE of the previous call from
    // passing the check if this call never reached the member.
    checker.numbers.clear();
    ASSERT_EQ(DispatchInvoke(Pkcs10CheckerDescription, &checker, 1, IID_NULL, DISPATCH_METHOD,
                             &params, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(checker.numbers, std::vector<long>{VARIANT_FALSE});
    // a10 arriving last shows the positional strings kept their order after the named argument was
    // taken out.
    EXPECT_EQ(checker.texts.back(), u"a10");
    for (VARIANT& v : ordered)
        VariantClear(&v);
}

TEST(DispatchTable, ExpiryComesBackThroughTheCallersVariable)
{
    // The caller's variable is passed as a reference to a VARIANT or as a
    // typed reference to its value; the member's expiry is 47000.25.
    struct SRow {
        const char* what;
        VARIANT variable;
        bool typedReference;
        HRESULT memberResult;
        HRESULT expected;
        long expiryIn; // what the member received; 0 when it is not called
        VARTYPE typeAfter;
        double valueAfter;
    } rows[] = {
        {"a script's number, coerced to a date", R8(45000.0), false, S_OK, S_OK, 45000, VT_DATE,
         47000.25},
        {"a date by typed reference", Date(44000.0), true, S_OK, S_OK, 44000, VT_DATE, 47000.25},
        {"a failing member leaves the variable as it was", Date(45000.0), false, E_FAIL,
         DISP_E_EXCEPTION, 45000, VT_DATE, 45000.0},
        {"a reference to a double cannot take the date back", R8(45000.0), true, S_OK,
         DISP_E_TYPEMISMATCH, 0, VT_R8, 45000.0},
        {"text that is no date", Str(u"tomorrow"), false, S_OK, DISP_E_TYPEMISMATCH, 0, VT_BSTR,
         0.0},
    };
    // Iterated by non-const reference because each reference argument points into row.variable.
    for (SRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh checker per row, so an empty member name proves the member was not called.
        CFakeChecker checker;
        checker.expiryOut = 47000.25;
        checker.result = row.memberResult;
        VARIANT reference;
        // A typed reference points at the value field itself and carries the value's type with
        // VT_BYREF, such as VT_DATE | VT_BYREF.
        if (row.typedReference) {
            reference.vt = row.variable.vt | VT_BYREF;
            if (row.variable.vt == VT_DATE)
                reference.pdate = &row.variable.date;
            else
                reference.pdblVal = &row.variable.dblVal;
        } else {
            reference = Ref(&row.variable);
        }
        // The reference is the third positional argument, so after reversal it sits at rgvarg[0].
        CArguments args({Str(u"req"), Str(u"cert"), reference});
        VARIANT result;
        // Starts at 99 so a check for 0 shows the dispatcher wrote the index, which is 0 because
        // the reference is rgvarg[0].
        UINT argError = 99;
        EXPECT_EQ(DispatchInvoke(Pkcs10CheckerDescription, &checker, 2, IID_NULL, DISPATCH_METHOD,
                                 &args.params, &result, nullptr, &argError),
                  row.expected);
        EXPECT_EQ(row.variable.vt, row.typeAfter);
        if (row.typeAfter == VT_DATE) {
            EXPECT_EQ(row.variable.date, row.valueAfter);
        } else if (row.typeAfter == VT_R8) {
            EXPECT_EQ(row.variable.dblVal, row.valueAfter);
        }
        if (row.expected == DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(argError, 0u);
        }
        if (row.expiryIn != 0) {
            // The second number is VARIANT_TRUE because verify is omitted and the dispatcher
            // supplies it.
            EXPECT_EQ(checker.numbers, (std::vector<long>{row.expiryIn, VARIANT_TRUE}));
        } else {
            EXPECT_EQ(checker.member, "");
        }
        // Frees the BSTR of the text row; for the date and double rows it only resets the variant.
        VariantClear(&row.variable);
    }
}

TEST(DispatchTable, ExceptionCarriesTheRecordTheCallSet)
{
    VelmoraTest::CTempRegistry registry;
    CFakeHelper helper;
    // Reporting here sets an error record before the call and makes the fake return the reported
    // code.
    helper.result = ReportPukAdminHelperError(hlpInvalidPuk);
    // That report happened before the call: it is not the call's record.
    CArguments args({I4(4)});
    EXCEPINFO exception{};
    ASSERT_EQ(DispatchInvoke(PukAdminHelperDescription, &helper, 2, IID_NULL, DISPATCH_METHOD,
                             &args.params, nullptr, &exception, nullptr),
              DISP_E_EXCEPTION);
    // The scode is the member's result, and the description stays null because the record was set
    // before the call and not by it.
    EXPECT_EQ(exception.scode, E_INVALIDARG);
    EXPECT_EQ(exception.bstrDescription, nullptr);
    IErrorInfo* stale = nullptr;
    // The earlier record is still pending, so the dispatcher did not consume it; GetErrorInfo
    // takes it, and Release frees it.
    ASSERT_EQ(GetErrorInfo(0, &stale), S_OK);
    stale->Release();

    struct CReporting final : CFakePukAdmin {
        // Reports during the call, so this record, unlike the earlier one, belongs to the call.
        HRESULT OpenSession() override { return ReportPukAdminError(tokMultipleTokens); }
    } reporting;
    CArguments none({});
    ASSERT_EQ(DispatchInvoke(PukAdminDescription, &reporting, 6, IID_NULL, DISPATCH_METHOD,
                             &none.params, nullptr, &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, static_cast<HRESULT>(0x80000003));
    EXPECT_EQ(Text(exception.bstrDescription), u"Multiple tokens are present in slots");
    // No source, since no server was registered before this call.
    EXPECT_EQ(exception.bstrSource, nullptr); // nothing registered
    SysFreeString(exception.bstrDescription);
    // S_FALSE means no record is left after the call.
    EXPECT_EQ(GetErrorInfo(0, &stale), S_FALSE);
}

TEST(ErrorReport, RecordsTextSourceAndInterface)
{
    VelmoraTest::CTempRegistry temp;
    // Each case pairs a report with its returned code, the interface stored in the record and the
    // expected description.
    struct SCase {
        std::function<HRESULT()> report;
        HRESULT code;
        const GUID* iid;
        const char16_t* text;
    } const cases[] = {
        {[] { return ReportPukAdminError(tokMultipleTokens); }, static_cast<HRESULT>(0x80000003),
         &IID_IPukAdmin, u"Multiple tokens are present in slots"},
        {[] { return ReportPukAdminError(tokLibraryNotInstalled); },
         static_cast<HRESULT>(0x80000014), &IID_IPukAdmin, u"Smart card library not installed"},
        {[] { return ReportPukAdminError(tokCannotReadTokenInfo); },
         static_cast<HRESULT>(0x80000009), &IID_IPukAdmin, u"Cannot read token information"},
        {[] { return ReportPukAdminHelperError(hlpInvalidDP); }, E_INVALIDARG, &IID_IPukAdminHelper,
         u"Invalid DP"},
        {[] { return ReportError(CLSID_PukAdmin, IID_IPukAdmin, "na\xc3\xafve \xff", E_FAIL); },
         E_FAIL, &IID_IPukAdmin, u"na\u00efve \ufffd"},
    };
    // The first pass runs with nothing registered and expects no source; the second registers the
    // server first and expects each interface's registered name as the source.
    for (int registered = 0; registered < 2; ++registered) {
        if (registered) {
            Kestrav::Platform::Security::Crypto::Velmora::Platform::CRegistryTransaction
                transaction;
            // Begin, RegisterServer and Commit run in that order inside one registry transaction.
            ASSERT_EQ(transaction.Begin(), S_OK);
            ASSERT_EQ(RegisterServer(transaction.Registry(), "/opt/velmora/libvelmora.so"), S_OK);
            ASSERT_EQ(transaction.Commit(), S_OK);
        }
        for (const SCase& c : cases) {
            EXPECT_EQ(c.report(), c.code);
            IErrorInfo* record = nullptr;
            // GetErrorInfo takes the record each report leaves, so every case starts with none
            // pending.
            ASSERT_EQ(GetErrorInfo(0, &record), S_OK);
            GUID guid{};
            record->GetGUID(&guid);
            EXPECT_EQ(guid, *c.iid);
            BSTR text = nullptr;
            record->GetDescription(&text);
            EXPECT_EQ(Text(text), c.text);
            SysFreeString(text);
            record->GetSource(&text);
            if (registered)
                EXPECT_EQ(Text(text),
                          *c.iid == IID_IPukAdmin ? u"Velmora.PukAdmin.1"
                                                  : u"Velmora.PukAdminHelper.1");
            else
                EXPECT_EQ(text, nullptr);
            // In the unregistered pass text is null, and SysFreeString accepts null.
            SysFreeString(text);
            record->Release();
        }
    }
    // A null text is refused with E_POINTER and leaves no record, which the S_FALSE below
    // confirms.
    EXPECT_EQ(ReportError(CLSID_PukAdmin, IID_IPukAdmin, nullptr, E_FAIL), E_POINTER);
    IErrorInfo* none = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
}

namespace {
// Installed as the method frame's fault hook so that every member meets a bad_alloc.
void ThrowBadAlloc() { throw std::bad_alloc(); }
} // namespace

TEST(MethodFrame, ExhaustedMemoryInAnyMemberIsOutOfMemoryWithoutRecord)
{
    IPukAdmin* admin = nullptr;
    IPkcs10Checker* checker = nullptr;
    IPukAdminHelper* helper = nullptr;
    IPkcs10Checker2* checker2 = nullptr;
    // Real objects are made without an outer object, so the members run through the method frame
    // itself.
    ASSERT_EQ(CPukAdmin::Create(nullptr, IID_IPukAdmin, reinterpret_cast<void**>(&admin)), S_OK);
    ASSERT_EQ(
        CPkcs10Checker::Create(nullptr, IID_IPkcs10Checker, reinterpret_cast<void**>(&checker)),
        S_OK);
    ASSERT_EQ(
        CPukAdminHelper::Create(nullptr, IID_IPukAdminHelper, reinterpret_cast<void**>(&helper)),
        S_OK);
    ASSERT_EQ(
        CPkcs10Checker2::Create(nullptr, IID_IPkcs10Checker2, reinterpret_cast<void**>(&checker2)),
        S_OK);
    BSTR x = SysAllocString(u"1234");
    // out and code must keep these values after every failing member, showing that no output was
    // written.
    BSTR out = nullptr;
    VARIANT_BOOL flag = 0;
    DATE date = 0;
    EPkcs10CheckResult code = chkOK;
    const std::function<HRESULT()> members[] = {
        [&] { return admin->ChangePuk(x, x); },
        [&] { return admin->CloseSession(); },
        [&] { return admin->get_PukRepaired(&flag); },
        [&] { return admin->get_SessionOpen(&flag); },
        [&] { return admin->get_Serial(&out); },
        [&] { return admin->OpenSession(); },
        [&] { return admin->SwitchPuk(x); },
        [&] { return admin->UnblockCard(x, x, x, x); },
        [&] { return admin->get_DefaultCryptoLibrary(&out); },
        [&] { return admin->put_DefaultCryptoLibrary(x); },
        [&] { return admin->get_base64Cert(&out); },
        [&] { return checker->CheckEnroll(x, x, x, x, x, x, x, x, x, x, x, VARIANT_TRUE, &code); },
        [&] { return checker->CheckRenew(x, x, &date, VARIANT_TRUE, &code); },
        [&] { return checker->ExtractCommonName(x, &out); },
        [&] { return checker->AddCaCert(x); },
        [&] { return helper->Compute(x, x, x, &out); },
        [&] { return helper->Generate(8, &out); },
        [&] { return helper->Encode(x, x, &out); },
        [&] { return checker2->CheckEnroll(x, x, x, x, x, x, x, x, x, x, x, VARIANT_TRUE, &code); },
        [&] { return checker2->CheckRenew(x, x, &date, VARIANT_TRUE, &code); },
        [&] { return checker2->ExtractCommonName(x, &out); },
        [&] { return checker2->AddCaCert(x); },
        [&] { return checker2->get_LastRefusal(&out); },
    };
    // g_methodFrameFault is a global, so it is set only for this loop and reset right after it, or
    // later tests would fail too.
    Detail::g_methodFrameFault = &ThrowBadAlloc;
    for (std::size_t i = 0; i < std::size(members); ++i) {
        // An unchanged record generation means the failure left no error record, unlike a reported
        // error.
        const uint64_t before =
            Kestrav::Platform::Security::Crypto::Velmora::Platform::ErrorRecordGeneration();
        EXPECT_EQ(members[i](), E_OUTOFMEMORY) << "member " << i;
        EXPECT_EQ(Kestrav::Platform::Security::Crypto::Velmora::Platform::ErrorRecordGeneration(),
                  before)
            << "member " << i;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(code, chkOK);
    }
    Detail::g_methodFrameFault = nullptr;
    SysFreeString(x);
    admin->Release();
    checker->Release();
    helper->Release();
    checker2->Release();

    // Anything else that escapes a body is reported the same way.
    EXPECT_EQ(MethodFrame([]() -> HRESULT { throw 42; }), E_OUTOFMEMORY);
}

namespace {
// Filled by the callbacks in the order they run.
std::vector<int> g_order;
void First() noexcept { g_order.push_back(1); }
void Second() noexcept { g_order.push_back(2); }
} // namespace

TEST(Module, TeardownRunsCallbacksLastFirstOnce)
{
    ASSERT_TRUE(CVelmoraModule::AddTeardown(&First));
    ASSERT_TRUE(CVelmoraModule::AddTeardown(&Second));
    // A null callback is refused and not registered.
    EXPECT_FALSE(CVelmoraModule::AddTeardown(nullptr));
    // Callbacks run last-registered first, so Second comes before First, giving {2, 1}.
    CVelmoraModule::Instance().Teardown();
    EXPECT_EQ(g_order, (std::vector<int>{2, 1}));
    // A second Teardown runs nothing, so g_order keeps its two entries.
    CVelmoraModule::Instance().Teardown();
    EXPECT_EQ(g_order.size(), 2u);

    // The factories were released with it; new ones are made on request.
    void* factory = nullptr;
    // After teardown DllGetClassObject still gives a factory, made anew; Release balances the
    // reference it returns.
    ASSERT_EQ(DllGetClassObject(CLSID_PukAdmin, IID_IClassFactory, &factory), S_OK);
    static_cast<IClassFactory*>(factory)->Release();
}
