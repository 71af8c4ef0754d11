// Automation strings and variants of the platform layer.
#include "velmora/exports.h"
#include "velmora/guids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace Kestrav::Platform::Security::Crypto::Velmora;

TEST(AutomationString, HoldsLengthPrefixAndTerminator)
{
    const OLECHAR text[] = {u'a', 0, u'b', u'c'};
    BSTR s = SysAllocStringLen(text, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(s) - 4, 4);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(s[1], 0); // an embedded NUL is kept
    EXPECT_EQ(s[4], 0); // and the terminator follows the characters
    SysFreeString(s);

    BSTR copy = SysAllocString(u"xyz");
    EXPECT_EQ(SysStringLen(copy), 3u);
    EXPECT_EQ(std::u16string_view(copy), u"xyz");
    SysFreeString(copy);
}

TEST(AutomationString, NullCases)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    BSTR zeros = SysAllocStringLen(nullptr, 3); // room for three units, zeroed
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    EXPECT_EQ(zeros[0] | zeros[1] | zeros[2] | zeros[3], 0);
    SysFreeString(zeros);
    // A length whose byte count does not fit 32 bits is refused, not wrapped.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

namespace {
// Counts its references; stands for an object a variant holds.
struct CCountedUnknown final : IDispatch {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};
} // namespace

TEST(Variant, ClearReleasesWhatItOwnsOnly)
{
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);

    v.vt = VT_BSTR;
    v.bstrVal =
        SysAllocString(u"owned"); // freed by the clear (the sanitizer build sees a leak otherwise)
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);

    CCountedUnknown object;
    object.AddRef();
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.refs, 1);

    // By reference the variant owns nothing.
    BSTR kept = SysAllocString(u"kept");
    v.vt = VT_BSTR | VT_BYREF;
    v.pbstrVal = &kept;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(std::u16string_view(kept), u"kept");
    SysFreeString(kept);

    // A type code this interface does not know is refused and left alone.
    v.vt = 0x2000 | VT_I4; // an array
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(v.vt, 0x2000 | VT_I4);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}
