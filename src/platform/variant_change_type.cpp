// Coercion of automation arguments: see variant_change_type.h.
#include "platform/variant_change_type.h"

#include "velmora/exports.h"
#include "velmora/guids.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

// Followed by both CScalar::Load and ReferencedVariant: two VT_VARIANT|VT_BYREF hops are allowed,
// and a third is refused.
constexpr int kMaxReferenceDepth = 2;

// A by-value view of an argument; owns what it holds only when it came from
// an object's default value.
class CScalar {
public:
    // Starts as VT_EMPTY so that Value is defined before Load and the destructor has nothing to
    // clear.
    CScalar() noexcept { VariantInit(&value_); }
    CScalar(const CScalar&) = delete;
    CScalar& operator=(const CScalar&) = delete;
    // Only a default value fetched by LoadDefaultValue is cleared here; borrowed strings and
    // objects stay with the caller.
    ~CScalar()
    {
        if (owned_)
            VariantClear(&value_);
    }

    const VARIANT& Value() const noexcept { return value_; }
    // True when the value is an object's default value, owned here.
    bool Owned() const noexcept { return owned_; }

    // Follows variant references, copies the scalar (by value or through its pointer), then
    // replaces an object by its default value when allowed. allowObject is false for that default
    // value, so only one object is ever followed.
    HRESULT Load(const VARIANT& in, bool allowObject) noexcept
    {
        const VARIANT* source = &in;
        for (int depth = 0; source->vt == (VT_VARIANT | VT_BYREF); ++depth) {
            if (depth == kMaxReferenceDepth || source->pvarVal == nullptr)
                return DISP_E_TYPEMISMATCH;
            source = source->pvarVal;
        }
        const HRESULT copied =
            (source->vt & VT_BYREF) != 0 ? LoadReference(*source) : LoadValue(*source);
        if (FAILED(copied))
            return copied;
        // A VT_UNKNOWN is accepted only if it answers IDispatch; otherwise the result is
        // DISP_E_TYPEMISMATCH.
        if (value_.vt == VT_DISPATCH || value_.vt == VT_UNKNOWN)
            return allowObject ? LoadDefaultValue() : DISP_E_TYPEMISMATCH;
        return S_OK;
    }

private:
    // A bitwise copy: a BSTR or object pointer is borrowed, with no copy or AddRef. Any other
    // type, such as an array, gives DISP_E_BADVARTYPE.
    HRESULT LoadValue(const VARIANT& source) noexcept
    {
        switch (source.vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT: value_ = source; return S_OK;
        default: return DISP_E_BADVARTYPE;
        }
    }

    // Copies sizeof(T) bytes from the referenced storage; a null reference yields false, which
    // LoadReference turns into DISP_E_TYPEMISMATCH.
    template <class T>
    static bool Read(const VARIANT& source, T& out) noexcept
    {
        if (source.byref == nullptr)
            return false;
        std::memcpy(&out, source.byref, sizeof out);
        return true;
    }

    // Builds a by-value VARIANT from the referenced storage of the same base type; pointers read
    // this way are also borrowed, not owned.
    HRESULT LoadReference(const VARIANT& source) noexcept
    {
        const VARTYPE base = source.vt & static_cast<VARTYPE>(~VT_BYREF);
        VARIANT value{};
        value.vt = base;
        bool ok = false;
        switch (base) {
        case VT_I2: ok = Read(source, value.iVal); break;
        case VT_I4: ok = Read(source, value.lVal); break;
        case VT_R4: ok = Read(source, value.fltVal); break;
        case VT_R8: ok = Read(source, value.dblVal); break;
        case VT_DATE: ok = Read(source, value.date); break;
        case VT_BSTR: ok = Read(source, value.bstrVal); break;
        case VT_DISPATCH: ok = Read(source, value.pdispVal); break;
        case VT_ERROR: ok = Read(source, value.scode); break;
        case VT_BOOL: ok = Read(source, value.boolVal); break;
        case VT_UNKNOWN: ok = Read(source, value.punkVal); break;
        case VT_I1: ok = Read(source, value.cVal); break;
        case VT_UI1: ok = Read(source, value.bVal); break;
        case VT_UI2: ok = Read(source, value.uiVal); break;
        case VT_UI4: ok = Read(source, value.ulVal); break;
        case VT_I8: ok = Read(source, value.llVal); break;
        case VT_UI8: ok = Read(source, value.ullVal); break;
        case VT_INT: ok = Read(source, value.intVal); break;
        case VT_UINT: ok = Read(source, value.uintVal); break;
        default: return DISP_E_BADVARTYPE;
        }
        if (!ok)
            return DISP_E_TYPEMISMATCH;
        value_ = value;
        return S_OK;
    }

    // An object stands for its default value, fetched once (no further
    // objects are followed).
    HRESULT LoadDefaultValue() noexcept
    {
        // The object is AddRef'ed (or obtained through QueryInterface) so that it can be released
        // right after the call.
        IDispatch* object = nullptr;
        if (value_.vt == VT_DISPATCH) {
            object = value_.pdispVal;
            if (object != nullptr)
                object->AddRef();
        } else if (value_.punkVal != nullptr) {
            void* queried = nullptr;
            if (SUCCEEDED(value_.punkVal->QueryInterface(IID_IDispatch, &queried)))
                object = static_cast<IDispatch*>(queried);
        }
        // Resets value_ before the call, so a failure leaves the scalar empty and unowned rather
        // than holding the borrowed object.
        VariantInit(&value_);
        if (object == nullptr)
            return DISP_E_TYPEMISMATCH;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        // A property get of DISPID_VALUE with no arguments; any failure is reported as
        // DISP_E_TYPEMISMATCH.
        const HRESULT got = object->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                           &result, nullptr, nullptr);
        object->Release();
        if (FAILED(got))
            return DISP_E_TYPEMISMATCH;
        CScalar inner;
        // Checks the result's type with objects disallowed. A by-reference result is refused
        // because the storage it points to would not be owned here. In both cases the result is
        // cleared, so nothing leaks.
        const HRESULT loaded = inner.Load(result, false);
        if (FAILED(loaded) || (result.vt & VT_BYREF) != 0) {
            VariantClear(&result);
            return FAILED(loaded) ? loaded : DISP_E_TYPEMISMATCH;
        }
        // result is taken over as is, and the destructor clears it later.
        value_ = result;
        owned_ = true;
        return S_OK;
    }

    VARIANT value_;
    bool owned_ = false;
};

// Integer, floating or neither.
struct SNumber {
    // Only the field that matches kind holds a value; nkNone marks types that have no numeric
    // reading.
    enum class EKind { nkNone, nkSigned, nkUnsigned, nkFloating } kind = EKind::nkNone;
    int64_t signedValue = 0;
    uint64_t unsignedValue = 0;
    double floatingValue = 0;
};

// Every integer type except VT_UI8 fits int64 and is read as signed. VT_EMPTY reads as 0, VT_BOOL
// as 0 or -1, and VT_DATE as its day count.
SNumber NumberOf(const VARIANT& value) noexcept
{
    SNumber number;
    auto setSigned = [&](int64_t v) {
        number.kind = SNumber::EKind::nkSigned;
        number.signedValue = v;
    };
    auto setFloating = [&](double v) {
        number.kind = SNumber::EKind::nkFloating;
        number.floatingValue = v;
    };
    switch (value.vt) {
    case VT_EMPTY: setSigned(0); break;
    case VT_I1: setSigned(value.cVal); break;
    case VT_UI1: setSigned(value.bVal); break;
    case VT_I2: setSigned(value.iVal); break;
    case VT_UI2: setSigned(value.uiVal); break;
    case VT_I4: setSigned(value.lVal); break;
    case VT_UI4: setSigned(value.ulVal); break;
    case VT_INT: setSigned(value.intVal); break;
    case VT_UINT: setSigned(value.uintVal); break;
    case VT_I8: setSigned(value.llVal); break;
    case VT_BOOL: setSigned(value.boolVal); break;
    case VT_UI8:
        number.kind = SNumber::EKind::nkUnsigned;
        number.unsignedValue = value.ullVal;
        break;
    case VT_R4: setFloating(value.fltVal); break;
    case VT_R8: setFloating(value.dblVal); break;
    case VT_DATE: setFloating(value.date); break;
    default: break;
    }
    return number;
}

// Only space and tab are trimmed.
bool IsSpace(OLECHAR c) noexcept { return c == u' ' || c == u'\t'; }

// The ASCII text of a string without surrounding spaces; false when it holds
// anything beyond ASCII or does not fit.
bool TrimmedAscii(BSTR text, char (&out)[64], std::size_t& length) noexcept
{
    // The 64-byte buffer takes at most 63 characters. An embedded NUL or any unit above 0x7F
    // fails, while an all-blank string succeeds with length 0.
    const UINT total = SysStringLen(text);
    UINT first = 0;
    UINT last = total;
    while (first < last && IsSpace(text[first]))
        ++first;
    while (last > first && IsSpace(text[last - 1]))
        --last;
    if (last - first >= sizeof out)
        return false;
    for (UINT i = first; i < last; ++i) {
        if (text[i] == 0 || text[i] > 0x7F)
            return false;
        out[i - first] = static_cast<char>(text[i]);
    }
    length = last - first;
    return true;
}

// A decimal number: optional sign, digits with an optional fraction, an
// optional exponent. DISP_E_TYPEMISMATCH when the text is no number,
// DISP_E_OVERFLOW when it lies beyond the range of a double; a value too
// small for a double is 0.
HRESULT ParseNumber(BSTR text, double& out) noexcept
{
    // The character filter keeps words such as "inf" or "nan" away from from_chars. The sign is
    // stripped by hand, so a second sign ("--5", "-+5") is refused.
    char ascii[64];
    std::size_t length = 0;
    if (!TrimmedAscii(text, ascii, length) || length == 0)
        return DISP_E_TYPEMISMATCH;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = ascii[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return DISP_E_TYPEMISMATCH;
    }
    const char* begin = ascii;
    const char* end = ascii + length;
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end || *begin == '+' || *begin == '-')
        return DISP_E_TYPEMISMATCH;
    double value = 0;
    // stop != end rejects trailing text: "1.2.3" stops at the second dot and "1e" stops before the
    // 'e'. "1e-400" becomes 0 and "1e400" gives DISP_E_OVERFLOW.
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return DISP_E_TYPEMISMATCH;
    if (error == std::errc::result_out_of_range) {
        // The text is at most 63 characters, so only its exponent can take
        // it out of range: a negative one towards 0, a positive one beyond.
        const char* exponent =
            std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
        if (exponent + 1 < end && exponent[1] == '-')
            value = 0;
        else
            return DISP_E_OVERFLOW;
    }
    out = negative ? -value : value;
    return S_OK;
}

// word must already be lower case; only text is folded.
bool EqualsIgnoringCase(const char* text, std::size_t length, const char* word) noexcept
{
    if (std::strlen(word) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Rounds half to even; false when the result lies outside LONG (or is NaN).
bool RoundToLong(double value, LONG& out) noexcept
{
    // 2.5 stays 2 and 3.5 becomes 4; -2.5 has a floor of -3 and an odd whole part, so it rounds to
    // -2. A NaN fails the range test below.
    double whole = std::floor(value);
    const double rest = value - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0))
        return false;
    out = static_cast<LONG>(whole);
    return true;
}

// Widens each byte to one UTF-16 unit; null when the allocation fails.
BSTR AsciiString(const char* text, std::size_t length) noexcept
{
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    if (out != nullptr)
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<OLECHAR>(text[i]);
    return out;
}

// Formats a floating value with digits significant digits, exponent in
// capitals, as the platform writes numbers.
BSTR FloatingString(double value, int digits) noexcept
{
    // 1e20 is written as "1E+20", and 0.1 as "0.1". A null return, from allocation or formatting,
    // becomes E_OUTOFMEMORY at the caller.
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    if (error != std::errc())
        return nullptr;
    for (char* c = text; c != end; ++c)
        if (*c == 'e')
            *c = 'E';
    return AsciiString(text, static_cast<std::size_t>(end - text));
}

// 32 bytes hold any 64-bit value with its sign; VT_BOOL true comes out as "-1".
BSTR IntegerString(const SNumber& number) noexcept
{
    char text[32];
    const auto [end, error] = number.kind == SNumber::EKind::nkUnsigned
        ? std::to_chars(text, text + sizeof text, number.unsignedValue)
        : std::to_chars(text, text + sizeof text, number.signedValue);
    if (error != std::errc())
        return nullptr;
    return AsciiString(text, static_cast<std::size_t>(end - text));
}

// Types that have no reading as the requested target give DISP_E_TYPEMISMATCH; any other type
// gives DISP_E_BADVARTYPE.
HRESULT Unconvertible(VARTYPE vt) noexcept
{
    switch (vt) {
    case VT_NULL:
    case VT_ERROR:
    case VT_BSTR:
    case VT_DATE:
    case VT_BOOL:
    case VT_EMPTY: return DISP_E_TYPEMISMATCH;
    default: return DISP_E_BADVARTYPE;
    }
}

} // namespace

// When *owned is false, *out is the caller's own string and must not be freed as a result.
// VT_EMPTY gives an empty string; dates, null and errors are refused.
HRESULT CoerceToString(const VARIANT& value, BSTR* out, bool* owned) noexcept
{
    CScalar scalar;
    const HRESULT loaded = scalar.Load(value, true);
    if (FAILED(loaded))
        return loaded;
    const VARIANT& v = scalar.Value();
    BSTR text = nullptr;
    if (v.vt == VT_BSTR) {
        if (scalar.Owned()) {
            // A default value: the scalar owns it, so the caller gets a copy.
            text = SysAllocStringLen(v.bstrVal, SysStringLen(v.bstrVal));
            if (text == nullptr)
                return E_OUTOFMEMORY;
            *out = text;
            *owned = true;
            return S_OK;
        }
        *out = v.bstrVal;
        *owned = false;
        return S_OK;
    }
    // VT_R4 is formatted with 7 significant digits, other floating values with 15, and integers
    // exactly.
    const SNumber number = NumberOf(v);
    if (v.vt == VT_EMPTY)
        text = SysAllocStringLen(nullptr, 0);
    else if (v.vt == VT_DATE || number.kind == SNumber::EKind::nkNone)
        return Unconvertible(v.vt);
    else if (v.vt == VT_R4)
        text = FloatingString(v.fltVal, 7);
    else if (number.kind == SNumber::EKind::nkFloating)
        text = FloatingString(number.floatingValue, 15);
    else
        text = IntegerString(number);
    if (text == nullptr)
        return E_OUTOFMEMORY;
    *out = text;
    *owned = true;
    return S_OK;
}

// Strings are parsed as decimals and rounded: " 2.5 " gives 2, and "abc" gives
// DISP_E_TYPEMISMATCH.
HRESULT CoerceToLong(const VARIANT& value, LONG* out) noexcept
{
    CScalar scalar;
    const HRESULT loaded = scalar.Load(value, true);
    if (FAILED(loaded))
        return loaded;
    const VARIANT& v = scalar.Value();
    if (v.vt == VT_BSTR) {
        double parsed = 0;
        const HRESULT parsedResult = ParseNumber(v.bstrVal, parsed);
        if (FAILED(parsedResult))
            return parsedResult;
        return RoundToLong(parsed, *out) ? S_OK : DISP_E_OVERFLOW;
    }
    const SNumber number = NumberOf(v);
    switch (number.kind) {
    case SNumber::EKind::nkNone: return Unconvertible(v.vt);
    case SNumber::EKind::nkFloating:
        return RoundToLong(number.floatingValue, *out) ? S_OK : DISP_E_OVERFLOW;
    case SNumber::EKind::nkUnsigned:
        // A VT_UI8 above 2147483647 overflows; a VT_UI4 of 4294967295 is read as signed and
        // overflows at the next check.
        if (number.unsignedValue > 2147483647u)
            return DISP_E_OVERFLOW;
        *out = static_cast<LONG>(number.unsignedValue);
        return S_OK;
    case SNumber::EKind::nkSigned:
        if (number.signedValue < INT32_MIN || number.signedValue > INT32_MAX)
            return DISP_E_OVERFLOW;
        *out = static_cast<LONG>(number.signedValue);
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

// VT_BOOL passes through unchanged; every other accepted type maps to VARIANT_TRUE or
// VARIANT_FALSE.
HRESULT CoerceToBool(const VARIANT& value, VARIANT_BOOL* out) noexcept
{
    CScalar scalar;
    const HRESULT loaded = scalar.Load(value, true);
    if (FAILED(loaded))
        return loaded;
    const VARIANT& v = scalar.Value();
    if (v.vt == VT_BOOL) {
        *out = v.boolVal;
        return S_OK;
    }
    if (v.vt == VT_BSTR) {
        char ascii[64];
        std::size_t length = 0;
        // "TRUE" or " false " match in any case. Text that is not ASCII or is too long falls
        // through to ParseNumber, which rejects it too.
        if (TrimmedAscii(v.bstrVal, ascii, length)) {
            if (EqualsIgnoringCase(ascii, length, "true")) {
                *out = VARIANT_TRUE;
                return S_OK;
            }
            if (EqualsIgnoringCase(ascii, length, "false")) {
                *out = VARIANT_FALSE;
                return S_OK;
            }
        }
        // A numeric string is true when it is non-zero: "0.0" is false, "2" is true, and "yes"
        // gives DISP_E_TYPEMISMATCH.
        double parsed = 0;
        const HRESULT parsedResult = ParseNumber(v.bstrVal, parsed);
        if (FAILED(parsedResult))
            return parsedResult;
        *out = parsed != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    const SNumber number = NumberOf(v);
    switch (number.kind) {
    case SNumber::EKind::nkNone: return Unconvertible(v.vt);
    case SNumber::EKind::nkFloating:
        *out = number.floatingValue != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case SNumber::EKind::nkUnsigned:
        *out = number.unsignedValue != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case SNumber::EKind::nkSigned:
        *out = number.signedValue != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

// Numbers are taken as day counts unchanged; strings, null and errors are refused rather than
// parsed. The bounds are exclusive, and a NaN fails them.
HRESULT CoerceToDate(const VARIANT& value, DATE* out) noexcept
{
    CScalar scalar;
    const HRESULT loaded = scalar.Load(value, true);
    if (FAILED(loaded))
        return loaded;
    const VARIANT& v = scalar.Value();
    const SNumber number = NumberOf(v);
    double days = 0;
    switch (number.kind) {
    case SNumber::EKind::nkNone: return Unconvertible(v.vt);
    case SNumber::EKind::nkFloating: days = number.floatingValue; break;
    case SNumber::EKind::nkUnsigned: days = static_cast<double>(number.unsignedValue); break;
    case SNumber::EKind::nkSigned: days = static_cast<double>(number.signedValue); break;
    }
    // The years 100 to 9999.
    if (!(days > -657435.0 && days < 2958466.0))
        return DISP_E_OVERFLOW;
    *out = days;
    return S_OK;
}

// Null when the chain holds a null reference or is deeper than kMaxReferenceDepth hops.
VARIANT* ReferencedVariant(VARIANT* value) noexcept
{
    for (int depth = 0; value != nullptr && value->vt == (VT_VARIANT | VT_BYREF); ++depth) {
        if (depth == kMaxReferenceDepth)
            return nullptr;
        value = value->pvarVal;
    }
    return value;
}

// An omitted optional argument arrives as VT_ERROR with DISP_E_PARAMNOTFOUND, either directly or
// by reference; a broken reference chain counts as present.
bool IsMissingArgument(const VARIANT& value) noexcept
{
    const VARIANT* v = ReferencedVariant(const_cast<VARIANT*>(&value));
    if (v == nullptr)
        return false;
    if (v->vt == VT_ERROR)
        return v->scode == DISP_E_PARAMNOTFOUND;
    if (v->vt == (VT_ERROR | VT_BYREF) && v->byref != nullptr) {
        SCODE code = 0;
        std::memcpy(&code, v->byref, sizeof code);
        return code == DISP_E_PARAMNOTFOUND;
    }
    return false;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
