// Coercion of script arguments to the parameter types of the component.
#include "platform/variant_change_type.h"
#include "velmora/exports.h"
#include "velmora/guids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Kestrav::Platform::Security::Crypto::Velmora;
using namespace Kestrav::Platform::Security::Crypto::Velmora::Platform;

namespace {

// A variant that frees its string when the test is done with it.
struct CArg {
    // The destructor's VariantClear frees the BSTR that Str allocates, so each case releases its
    // own string.
    VARIANT v{};
    CArg() { VariantInit(&v); }
    ~CArg() { VariantClear(&v); }
};

CArg I4(LONG x)
{
    CArg a;
    a.v.vt = VT_I4;
    a.v.lVal = x;
    return a;
}
CArg R8(double x)
{
    CArg a;
    a.v.vt = VT_R8;
    a.v.dblVal = x;
    return a;
}
CArg Str(const OLECHAR* s)
{
    CArg a;
    a.v.vt = VT_BSTR;
    a.v.bstrVal = SysAllocString(s);
    return a;
}
CArg Bool(VARIANT_BOOL b)
{
    CArg a;
    a.v.vt = VT_BOOL;
    a.v.boolVal = b;
    return a;
}
// Sets only the type tag and zeroes the 8-byte union member, so a test can then fill whichever
// field its type uses.
CArg Of(VARTYPE vt)
{
    CArg a;
    a.v.vt = vt;
    a.v.ullVal = 0;
    return a;
}

} // namespace

TEST(VariantChangeType, ToLong)
{
    // Doubles round half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. 2147483647.5 rounds to
    // 2147483648, one past LONG's maximum, so it overflows, while -2147483648.5 rounds to the even
    // -2147483648 and fits. Strings are trimmed, accept a sign, a fraction and an exponent, then
    // round the same way ("+12.5" gives 12). "1e400" overflows, while "1e-400" gives 0. VT_ARRAY
    // (0x2000) with VT_I4 is refused as a bad type.
    struct SCase {
        CArg arg;
        HRESULT result;
        LONG value;
    } cases[] = {
        {I4(-7), S_OK, -7},
        {R8(2.5), S_OK, 2}, // half to even
        {R8(3.5), S_OK, 4},
        {R8(-2.5), S_OK, -2},
        {R8(2.4999), S_OK, 2},
        {R8(2147483647.4), S_OK, 2147483647},
        {R8(2147483647.5), DISP_E_OVERFLOW, 0},
        {R8(-2147483648.5), S_OK, INT32_MIN}, // rounds to the even -2147483648
        {R8(std::nan("")), DISP_E_OVERFLOW, 0},
        {Str(OLESTR(" 42 ")), S_OK, 42},
        {Str(OLESTR("-1e3")), S_OK, -1000},
        {Str(OLESTR("+12.5")), S_OK, 12},
        {Str(OLESTR("abc")), DISP_E_TYPEMISMATCH, 0},
        {Str(OLESTR("")), DISP_E_TYPEMISMATCH, 0},
        {Str(OLESTR("1 2")), DISP_E_TYPEMISMATCH, 0},
        {Str(OLESTR("inf")), DISP_E_TYPEMISMATCH, 0},
        {Str(OLESTR("99999999999")), DISP_E_OVERFLOW, 0},
        {Str(OLESTR("1e400")), DISP_E_OVERFLOW, 0}, // beyond a double, still a number
        {Str(OLESTR("-1.8E308")), DISP_E_OVERFLOW, 0},
        {Str(OLESTR("1e-400")), S_OK, 0}, // below a double's least value
        {Bool(VARIANT_TRUE), S_OK, -1},
        {Of(VT_EMPTY), S_OK, 0},
        {Of(VT_NULL), DISP_E_TYPEMISMATCH, 0},
        {Of(0x2000 | VT_I4), DISP_E_BADVARTYPE, 0},
    };
    for (SCase& c : cases) {
        // 12345 must survive every failing case, so a coercion writes its output only on success.
        LONG out = 12345;
        EXPECT_EQ(CoerceToLong(c.arg.v, &out), c.result) << c.arg.v.vt;
        EXPECT_EQ(out, SUCCEEDED(c.result) ? c.value : 12345) << c.arg.v.vt;
    }
    // Integers of every width, range-checked.
    CArg wide = Of(VT_I8);
    // 2^40 is 1099511627776, far beyond LONG, so even a wide integer type is range-checked.
    wide.v.llVal = int64_t{1} << 40;
    LONG out = 0;
    EXPECT_EQ(CoerceToLong(wide.v, &out), DISP_E_OVERFLOW);
    CArg unsignedWide = Of(VT_UI4);
    // 0x80000000 unsigned is 2147483648, one past LONG's maximum.
    unsignedWide.v.ulVal = 0x80000000u;
    EXPECT_EQ(CoerceToLong(unsignedWide.v, &out), DISP_E_OVERFLOW);
    CArg small = Of(VT_UI1);
    small.v.bVal = 200;
    EXPECT_EQ(CoerceToLong(small.v, &out), S_OK);
    EXPECT_EQ(out, 200);
}

TEST(VariantChangeType, ToBoolAndDate)
{
    // Any non-zero number is true. "true" and "false" match in any case and with spaces trimmed.
    // Numeric strings count by value, "yes" is refused, and "1e400" fails as a number before any
    // truth test.
    struct SCase {
        CArg arg;
        HRESULT result;
        VARIANT_BOOL value;
    } cases[] = {
        {Bool(VARIANT_FALSE), S_OK, VARIANT_FALSE},
        {I4(2), S_OK, VARIANT_TRUE},
        {R8(0.0), S_OK, VARIANT_FALSE},
        {Str(OLESTR("TRUE")), S_OK, VARIANT_TRUE},
        {Str(OLESTR(" false ")), S_OK, VARIANT_FALSE},
        {Str(OLESTR("0")), S_OK, VARIANT_FALSE},
        {Str(OLESTR("-1")), S_OK, VARIANT_TRUE},
        {Str(OLESTR("yes")), DISP_E_TYPEMISMATCH, 0},
        {Str(OLESTR("1e400")), DISP_E_OVERFLOW, 0},
        {Of(VT_EMPTY), S_OK, VARIANT_FALSE},
        {Of(VT_NULL), DISP_E_TYPEMISMATCH, 0},
    };
    for (SCase& c : cases) {
        // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so any write on failure would show.
        VARIANT_BOOL out = 7;
        EXPECT_EQ(CoerceToBool(c.arg.v, &out), c.result);
        EXPECT_EQ(out, SUCCEEDED(c.result) ? c.value : 7);
    }

    DATE date = 0;
    CArg when = Of(VT_DATE);
    // A VT_DATE passes unchanged and an integer becomes that many days. 1e9 days lies beyond the
    // last automation date, and a date string is not parsed.
    when.v.date = 45000.25;
    EXPECT_EQ(CoerceToDate(when.v, &date), S_OK);
    EXPECT_EQ(date, 45000.25);
    EXPECT_EQ(CoerceToDate(I4(3).v, &date), S_OK);
    EXPECT_EQ(date, 3.0);
    EXPECT_EQ(CoerceToDate(R8(1e9).v, &date), DISP_E_OVERFLOW);
    EXPECT_EQ(CoerceToDate(Str(OLESTR("2020-01-01")).v, &date), DISP_E_TYPEMISMATCH);
}

TEST(VariantChangeType, ToString)
{
    struct SCase {
        CArg arg;
        const OLECHAR* text;
    } cases[] = {
        {I4(-15), OLESTR("-15")},           {R8(0.5), OLESTR("0.5")},
        {R8(1e20), OLESTR("1E+20")},        {R8(1.0 / 3.0), OLESTR("0.333333333333333")},
        {Bool(VARIANT_TRUE), OLESTR("-1")}, {Of(VT_EMPTY), OLESTR("")},
    };
    for (SCase& c : cases) {
        BSTR out = nullptr;
        // owned tells the caller whether to free out. It is true for a newly made string, and
        // false when the input is already a BSTR and out is that same pointer.
        bool owned = false;
        ASSERT_EQ(CoerceToString(c.arg.v, &out, &owned), S_OK);
        EXPECT_TRUE(owned);
        ASSERT_NE(out, nullptr); // the empty string too is a real string
        EXPECT_EQ(std::basic_string<OLECHAR>(out, SysStringLen(out)), c.text);
        SysFreeString(out);
    }
    CArg text = Str(OLESTR("as is"));
    BSTR out = nullptr;
    bool owned = true;
    ASSERT_EQ(CoerceToString(text.v, &out, &owned), S_OK);
    EXPECT_FALSE(owned);
    EXPECT_EQ(out, text.v.bstrVal);
    // VT_NULL has no text form.
    EXPECT_EQ(CoerceToString(Of(VT_NULL).v, &out, &owned), DISP_E_TYPEMISMATCH);
}

TEST(VariantChangeType, UnwrapsReferences)
{
    // How a script passes a variable: a reference to its variant.
    CArg inner = Str(OLESTR("17"));
    VARIANT reference;
    // A script variable arrives as VT_VARIANT|VT_BYREF, and the coercion reads the variant that
    // pvarVal points to.
    reference.vt = VT_VARIANT | VT_BYREF;
    reference.pvarVal = &inner.v;
    LONG number = 0;
    EXPECT_EQ(CoerceToLong(reference, &number), S_OK);
    EXPECT_EQ(number, 17);

    LONG stored = 99;
    VARIANT direct;
    direct.vt = VT_I4 | VT_BYREF;
    // A typed reference is read through plVal. The null pointer at 682 is refused with
    // DISP_E_TYPEMISMATCH.
    direct.plVal = &stored;
    EXPECT_EQ(CoerceToLong(direct, &number), S_OK);
    EXPECT_EQ(number, 99);
    direct.plVal = nullptr;
    EXPECT_EQ(CoerceToLong(direct, &number), DISP_E_TYPEMISMATCH);

    // A reference to a reference to a reference is one level too deep.
    VARIANT second;
    second.vt = VT_VARIANT | VT_BYREF;
    second.pvarVal = &reference;
    VARIANT third;
    third.vt = VT_VARIANT | VT_BYREF;
    third.pvarVal = &second;
    // second reaches the string through two references and is accepted. third adds a third and is
    // refused, so at most two VT_VARIANT references are followed.
    EXPECT_EQ(CoerceToLong(second, &number), S_OK);
    EXPECT_EQ(CoerceToLong(third, &number), DISP_E_TYPEMISMATCH);

    // A missing optional argument is VT_ERROR holding DISP_E_PARAMNOTFOUND, seen directly or
    // through a reference. Any other VT_ERROR code does not count as missing.
    CArg missing = Of(VT_ERROR);
    missing.v.scode = DISP_E_PARAMNOTFOUND;
    EXPECT_TRUE(IsMissingArgument(missing.v));
    reference.pvarVal = &missing.v;
    EXPECT_TRUE(IsMissingArgument(reference));
    missing.v.scode = E_FAIL;
    EXPECT_FALSE(IsMissingArgument(missing.v));
}

namespace {
// An object whose default value is a string, as a script object may be.
struct CDefaultValue final : IDispatch {
    // refs starts at 1 for the stack object and Release never deletes, so the test can check that
    // the count returns to 1.
    int refs = 1;
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IDispatch && iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override
    {
        // Answers only a property get of DISPID_VALUE, with a newly allocated BSTR "8" that the
        // caller must free.
        if (id != DISPID_VALUE || (flags & DISPATCH_PROPERTYGET) == 0)
            return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(OLESTR("8"));
        return S_OK;
    }
};
} // namespace

TEST(VariantChangeType, ObjectStandsForItsDefaultValue)
{
    CDefaultValue object;
    VARIANT v;
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    LONG number = 0;
    // The coercion fetches the default value "8", converts it to 8 and must free that BSTR.
    EXPECT_EQ(CoerceToLong(v, &number), S_OK);
    EXPECT_EQ(number, 8);
    BSTR text = nullptr;
    bool owned = false;
    ASSERT_EQ(CoerceToString(v, &text, &owned), S_OK);
    EXPECT_TRUE(owned); // a copy: the default value itself is gone already
    EXPECT_EQ(std::basic_string<OLECHAR>(text), OLESTR("8"));
    SysFreeString(text);
    // Back to 1, so every reference taken during both coercions was released.
    EXPECT_EQ(object.refs, 1);
    // A VT_DISPATCH with a null pointer gives a type mismatch.
    v.pdispVal = nullptr;
    EXPECT_EQ(CoerceToLong(v, &number), DISP_E_TYPEMISMATCH);
}
