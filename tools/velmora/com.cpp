// See com.h.
#include "com.h"

#include "result_codes.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace velmora_cli {

// Decodes UTF-8 by hand and rejects overlong forms (leads below C2, values below 0x800 or
// 0x10000), surrogates and values above 0x10FFFF. A rejected sequence yields U+FFFD and consumes
// one byte only, so ED A0 80 becomes three U+FFFD. The reserve holds because UTF-16 never needs
// more units than UTF-8 has bytes.
WideString ToUtf16(const std::string& text)
{
    WideString out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        // Checks bounds before reading, so a sequence cut off at the end of the text becomes
        // U+FFFD instead of reading past it.
        auto cont = [&](std::size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF && cont(1)) {
            cp = (c & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
            cp = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
                len = 3;
            } else {
                cp = 0xFFFD;
            }
        } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
            cp = (c & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 |
                (s[i + 3] & 0x3Fu);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                len = 4;
            } else {
                cp = 0xFFFD;
            }
        }
        i += len;
        // Values above 0xFFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
        // gives D800+0x3D = D83D and DC00+0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<vm::OLECHAR>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<vm::OLECHAR>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<vm::OLECHAR>(cp));
        }
    }
    return out;
}

// Null text gives an empty string. A high surrogate joins a following low one, so D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any unpaired surrogate becomes U+FFFD, which is EF BF
// BD.
std::string ToUtf8(const vm::OLECHAR* text, std::size_t length)
{
    std::string out;
    if (text == nullptr)
        return out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string ToUtf8(vm::BSTR text)
{
    return text == nullptr ? std::string() : ToUtf8(text, vm::SysStringLen(text));
}

// Allocates with an explicit length, then zeroes the temporary UTF-16 copy through volatile writes
// so the stores are not dropped. The wiping runs before the allocation check, so it happens even
// when bad_alloc is thrown.
Bstr::Bstr(const std::string& text)
{
    WideString wide = ToUtf16(text);
    value_ = vm::SysAllocStringLen(wide.data(), static_cast<vm::UINT>(wide.size()));
    for (auto& c : wide) {
        *const_cast<volatile vm::OLECHAR*>(&c) = 0;
    }
    if (value_ == nullptr) {
        throw std::bad_alloc();
    }
}

// Frees its own string before taking the other's; a self-move leaves the string untouched.
Bstr& Bstr::operator=(Bstr&& other) noexcept
{
    if (this != &other) {
        Reset();
        value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
}

// Frees the current string so a callee writing the [out] argument does not leak it. TakeFailure
// reuses one Bstr for two calls this way, after Text() has copied the first.
vm::BSTR* Bstr::Out()
{
    Reset();
    return &value_;
}

// Zeroes every unit SysStringLen reports before freeing.
void Bstr::Wipe()
{
    if (value_ != nullptr) {
        volatile vm::OLECHAR* p = value_;
        for (vm::UINT i = 0, n = vm::SysStringLen(value_); i < n; ++i)
            p[i] = 0;
    }
    Reset();
}

void Bstr::Reset()
{
    vm::SysFreeString(value_);
    value_ = nullptr;
}

void ClearErrorRecord() { vm::SetErrorInfo(0, nullptr); }

// GetErrorInfo takes the record off the thread, so a second TakeFailure finds none. Description,
// source and interface are each read independently. When no description results, the token table's
// text for hr fills it, if the table has one.
Failure TakeFailure(vm::HRESULT hr)
{
    Failure f;
    f.hr = hr;
    ComPtr<vm::IErrorInfo> record;
    if (vm::GetErrorInfo(0, record.Out()) == S_OK && record) {
        f.hasRecord = true;
        Bstr text;
        if (SUCCEEDED(record->GetDescription(text.Out())))
            f.description = text.Text();
        if (SUCCEEDED(record->GetSource(text.Out())))
            f.source = text.Text();
        vm::GUID iid{};
        if (SUCCEEDED(record->GetGUID(&iid)))
            f.interfaceId = FormatGuid(iid);
    }
    if (f.description.empty()) {
        if (const char* message = TokenMessage(hr))
            f.description = message;
    }
    return f;
}

vm::HRESULT Check(vm::HRESULT hr, const std::string& action)
{
    if (FAILED(hr)) {
        throw CallFailed(action, TakeFailure(hr));
    }
    return hr;
}

// Produces 38 upper-case characters in braces, which fits buf with its terminator. The first two
// bytes of Data4 form the fourth group.
std::string FormatGuid(const vm::GUID& g)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Braces are stripped only when the text is 38 characters and has both of them. The remaining 32
// hex digits are split at offsets 0, 8, 12, and 16+2i for Data4. stoul cannot fail because every
// digit was checked and no field exceeds eight digits. out is written only on success.
bool ParseGuid(const std::string& text, vm::GUID& out)
{
    std::string s = text;
    if (s.size() == 38 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, 36);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return false;
    std::string hex;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
        hex += s[i];
    }
    auto field = [&](std::size_t pos, std::size_t len) {
        return std::stoul(hex.substr(pos, len), nullptr, 16);
    };
    vm::GUID g{};
    g.Data1 = static_cast<uint32_t>(field(0, 8));
    g.Data2 = static_cast<uint16_t>(field(8, 4));
    g.Data3 = static_cast<uint16_t>(field(12, 4));
    for (std::size_t i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(field(16 + 2 * i, 2));
    out = g;
    return true;
}

namespace {
struct KnownClass {
    const char* name;
    const vm::CLSID* clsid;
};
// Names used when the registry knows none; each appears with and without a ".1" suffix.
constexpr KnownClass kKnownClasses[] = {
    {"Velmora.PukAdmin", &vm::CLSID_PukAdmin},
    {"Velmora.PukAdmin.1", &vm::CLSID_PukAdmin},
    {"Velmora.Pkcs10Checker", &vm::CLSID_Pkcs10Checker},
    {"Velmora.Pkcs10Checker.1", &vm::CLSID_Pkcs10Checker},
    {"Velmora.Pkcs10Checker2", &vm::CLSID_Pkcs10Checker2},
    {"Velmora.Pkcs10Checker2.1", &vm::CLSID_Pkcs10Checker2},
    {"Velmora.PukAdminHelper", &vm::CLSID_PukAdminHelper},
    {"Velmora.PukAdminHelper.1", &vm::CLSID_PukAdminHelper},
};

// Compares byte by byte without regard to case, after a length check.
bool EqualsIgnoreCase(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}
} // namespace

// Tries GUID text first, but only for names starting with "{" or 36 characters long; a malformed
// one falls through. Next comes the registry, then the built-in names, so "velmora.pkcs10checker"
// resolves to CLSID_Pkcs10Checker when unregistered. fromRegistry is set only on the registry
// path.
vm::CLSID ResolveClass(const std::string& name, bool* fromRegistry)
{
    vm::CLSID clsid{};
    if (fromRegistry)
        *fromRegistry = false;
    if (!name.empty() && (name.front() == '{' || name.size() == 36) && ParseGuid(name, clsid)) {
        return clsid;
    }
    WideString wide = ToUtf16(name);
    if (vm::CLSIDFromProgID(wide.c_str(), &clsid) == S_OK) {
        if (fromRegistry)
            *fromRegistry = true;
        return clsid;
    }
    for (const auto& known : kKnownClasses) {
        if (EqualsIgnoreCase(name, known.name))
            return *known.clsid;
    }
    Failure f;
    f.hr = CO_E_CLASSSTRING;
    f.description = "no class is registered as '" + name + "'";
    throw CallFailed("resolving " + name, f, true);
}

// Measures the returned string up to its terminator, converts it, then frees it with
// CoTaskMemFree. The result is empty when no program identifier is registered.
std::string ProgIdOf(const vm::CLSID& clsid)
{
    vm::LPOLESTR progId = nullptr;
    std::string out;
    if (vm::ProgIDFromCLSID(clsid, &progId) == S_OK && progId != nullptr) {
        std::size_t n = 0;
        while (progId[n] != 0)
            ++n;
        out = ToUtf8(progId, n);
        vm::CoTaskMemFree(progId);
    }
    return out;
}

} // namespace velmora_cli
