// RAII holders for hosts of the Velmora library: an owned BSTR (CBstr), an
// owned interface reference (TComPtr), object creation through the class
// factory, the calling thread's error record, and UTF-8 <-> UTF-16
// conversion for the text that crosses the interface.
//
// For hosts that link to the library (pkg-config, find_package(Velmora)): the
// holders call the exported SysAllocStringLen, SysFreeString, GetErrorInfo and
// DllGetClassObject. C++17. Nothing here throws except std::bad_alloc from
// the standard strings.
#pragma once

#include "velmora/velmora.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// --- Text ---------------------------------------------------------------------

// UTF-16 text in automation units (std::u16string, or std::wstring on Windows).
using OleString = std::basic_string<OLECHAR>;
using OleStringView = std::basic_string_view<OLECHAR>;

// UTF-8 to UTF-16; a malformed sequence (overlong, surrogate, beyond
// U+10FFFF, cut short) becomes U+FFFD.
inline OleString Utf8ToUtf16(std::string_view text)
{
    OleString out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6         ? 2
            : (lead >> 4) == 0xE         ? 3
            : (lead >> 3) == 0x1E        ? 4
                                         : 0;
        char32_t code = length == 1 ? lead
            : length == 2           ? (lead & 0x1Fu)
            : length == 3           ? (lead & 0x0Fu)
                                    : (lead & 0x07u);
        std::size_t used = 1;
        bool valid = length != 0;
        for (; valid && used < length; ++used) {
            if (i + used >= text.size() ||
                (static_cast<unsigned char>(text[i + used]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(text[i + used]) & 0x3Fu);
        }
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid &&
            (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out.push_back(static_cast<OLECHAR>(0xFFFD));
            i += used == 0 ? 1 : used;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<OLECHAR>(0xD800 | (code >> 10)));
            out.push_back(static_cast<OLECHAR>(0xDC00 | (code & 0x3FF)));
        } else {
            out.push_back(static_cast<OLECHAR>(code));
        }
        i += length;
    }
    return out;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
inline std::string Utf16ToUtf8(OleStringView text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// --- Strings ------------------------------------------------------------------

// One owned BSTR, freed with SysFreeString (which in this library overwrites
// the characters first, so a holder of a PIN or PUK leaves no copy behind).
//
//   CBstr serial = CBstr::FromUtf8("VLM0001");     // [in]: pass as it is
//   CBstr puk;
//   helper->Compute(serial, dp, jn, puk.Out());     // [out, retval]
//   std::string text = puk.Utf8();
class CBstr {
public:
    CBstr() noexcept = default;
    // A copy of text; Get() is null when memory ran out (or text is empty,
    // which the library reads as the same empty string).
    explicit CBstr(OleStringView text)
        : text_(text.empty() ? nullptr
                             : SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
    }
    static CBstr FromUtf8(std::string_view text) { return CBstr(Utf8ToUtf16(text)); }
    // Takes ownership of a string allocated with SysAllocString(Len).
    static CBstr Adopt(BSTR text) noexcept
    {
        CBstr out;
        out.text_ = text;
        return out;
    }

    CBstr(CBstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) { }
    CBstr& operator=(CBstr&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.text_, nullptr));
        return *this;
    }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    ~CBstr() { SysFreeString(text_); }

    // For [in] parameters: the string stays this holder's.
    operator BSTR() const noexcept { return text_; }
    BSTR Get() const noexcept { return text_; }
    // For [out] parameters: frees what is held, then lends the address.
    BSTR* Out() noexcept
    {
        Reset();
        return &text_;
    }
    // Hands the string over; the caller frees it.
    BSTR Detach() noexcept { return std::exchange(text_, nullptr); }
    void Reset(BSTR text = nullptr) noexcept { SysFreeString(std::exchange(text_, text)); }

    bool IsNull() const noexcept { return text_ == nullptr; }
    UINT Length() const noexcept { return SysStringLen(text_); }
    OleStringView View() const noexcept
    {
        return {text_ == nullptr ? OLESTR("") : text_, Length()};
    }
    std::string Utf8() const { return Utf16ToUtf8(View()); }

private:
    BSTR text_ = nullptr;
};

// --- Interface references -------------------------------------------------------

// One owned reference to an interface, released when the holder goes.
//
//   TComPtr<IPukAdminHelper> helper;
//   if (SUCCEEDED(CreateInstance(CLSID_PukAdminHelper, IID_IPukAdminHelper, helper)))
//       helper->Generate(8, puk.Out());
template <class I>
class TComPtr {
public:
    TComPtr() noexcept = default;
    // Adopts a reference the caller owns (no AddRef).
    explicit TComPtr(I* pointer) noexcept : p_(pointer) { }
    TComPtr(const TComPtr& other) noexcept : p_(other.p_)
    {
        if (p_ != nullptr)
            p_->AddRef();
    }
    TComPtr(TComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) { }
    TComPtr& operator=(TComPtr other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }
    ~TComPtr() { Reset(); }

    I* operator->() const noexcept { return p_; }
    I* Get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // For [out] interface parameters: releases what is held, then lends the
    // address (as void** for QueryInterface and CreateInstance).
    void** Out() noexcept
    {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }
    I* Detach() noexcept { return std::exchange(p_, nullptr); }
    void Reset() noexcept
    {
        if (I* old = std::exchange(p_, nullptr))
            old->Release();
    }
    template <class J>
    HRESULT QueryInterface(REFIID iid, TComPtr<J>& out) const noexcept
    {
        return p_ == nullptr ? E_POINTER : p_->QueryInterface(iid, out.Out());
    }

private:
    I* p_ = nullptr;
};

// An object of class clsid asked for interface iid, through the library's
// class factory.
template <class I>
HRESULT CreateInstance(REFCLSID clsid, REFIID iid, TComPtr<I>& object) noexcept
{
    TComPtr<IClassFactory> factory;
    HRESULT hr = DllGetClassObject(clsid, IID_IClassFactory, factory.Out());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(nullptr, iid, object.Out());
}

// --- Error records --------------------------------------------------------------

// The calling thread's error record, taken off the thread (GetErrorInfo).
struct SErrorRecord {
    bool present = false;
    GUID iid{};              // the interface that failed
    std::string description; // UTF-8
    std::string source;      // the class's ProgID; empty when not registered
};

inline SErrorRecord TakeErrorRecord()
{
    SErrorRecord record;
    TComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, reinterpret_cast<IErrorInfo**>(info.Out())) != S_OK || !info)
        return record;
    record.present = true;
    info->GetGUID(&record.iid);
    CBstr text;
    if (SUCCEEDED(info->GetDescription(text.Out())))
        record.description = text.Utf8();
    if (SUCCEEDED(info->GetSource(text.Out())))
        record.source = text.Utf8();
    return record;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
