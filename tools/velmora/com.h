// The command's side of the binary interface: owning wrappers for
// automation strings, variants and interface pointers, text conversion,
// object creation by program identifier or class identifier, and the
// failure a call leaves behind (its HRESULT and the thread's error record).
#pragma once

#include "velmora/velmora.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace velmora_cli {

namespace vm = Kestrav::Platform::Security::Crypto::Velmora;
// The interface's names unqualified as well: on Windows the result codes,
// SUCCEEDED/FAILED, VARIANT_TRUE/FALSE and IID_NULL are the SDK's macros,
// which cannot be named as vm::...
using namespace Kestrav::Platform::Security::Crypto::Velmora;

// UTF-16 text in automation units (char16_t, or wchar_t on Windows).
using WideString = std::basic_string<vm::OLECHAR>;

// UTF-8 <-> UTF-16 (invalid sequences become U+FFFD).
WideString ToUtf16(const std::string& text);
std::string ToUtf8(const vm::OLECHAR* text, std::size_t length);
std::string ToUtf8(vm::BSTR text);

// An owned automation string.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::string& text);
    ~Bstr() { Reset(); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) { }
    Bstr& operator=(Bstr&& other) noexcept;

    vm::BSTR Get() const { return value_; }
    // Hands the string to the caller (for a variant that takes it over).
    vm::BSTR Release() { return std::exchange(value_, nullptr); }
    // For [out] arguments: frees the current value first.
    vm::BSTR* Out();
    std::string Text() const { return ToUtf8(value_); }
    bool IsNull() const { return value_ == nullptr; }
    // Overwrites the characters before freeing (for secrets).
    void Wipe();

private:
    void Reset();
    vm::BSTR value_ = nullptr;
};

// An owned interface reference.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) { }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    T* operator->() const { return p_; }
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For [out] interface arguments.
    T** Out()
    {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    void Reset()
    {
        if (p_ != nullptr) {
            p_->Release();
            p_ = nullptr;
        }
    }

private:
    T* p_ = nullptr;
};

// An owned variant.
struct Variant {
    Variant() { vm::VariantInit(&v); }
    ~Variant() { vm::VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    Variant(Variant&& other) noexcept : v(other.v) { vm::VariantInit(&other.v); }
    vm::VARIANT v;
};

// What a failing call left: its result and the error record, if any.
struct Failure {
    vm::HRESULT hr = 0;
    bool hasRecord = false;
    std::string description;
    std::string source;
    std::string interfaceId;
    // Set when the failure came back through IDispatch::Invoke: its result
    // (DISP_E_EXCEPTION, or a DISP_E_* refusal of the arguments).
    vm::HRESULT invokeHr = 0;
    int argumentIndex = -1; // the refused argument (1-based), if Invoke named one
    // The command's own explanation of the failure (what in the input the
    // object refused), when it has one.
    std::string reason;
};

// Raised by Check for a failing HRESULT; main prints it and exits with 3
// (the object refused or failed) or 4 (the library could not be used).
struct CallFailed : std::runtime_error {
    CallFailed(std::string action, Failure f, bool internal = false)
        : std::runtime_error(action), failure(std::move(f)), internalFailure(internal)
    {
    }
    Failure failure;
    bool internalFailure;
};

// Clears the calling thread's error record, so that a record read after the
// next call belongs to that call.
void ClearErrorRecord();
// The failure of the last call: hr and the thread's record (taken from the
// thread). A token code without a record gets the table's text.
Failure TakeFailure(vm::HRESULT hr);
// Throws CallFailed for a failing hr; returns hr otherwise.
vm::HRESULT Check(vm::HRESULT hr, const std::string& action);

std::string FormatGuid(const vm::GUID& guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional). False otherwise.
bool ParseGuid(const std::string& text, vm::GUID& out);

// Resolves a program identifier (registered, or one of the library's own
// names when nothing is registered) or a class identifier in braces.
// Throws CallFailed (internal) when it names no class.
vm::CLSID ResolveClass(const std::string& name, bool* fromRegistry = nullptr);
// The program identifier registered for a class, or empty.
std::string ProgIdOf(const vm::CLSID& clsid);

// Creates an object of the class and asks it for iid (POSIX: through the
// linked library's class factory; Windows: CoCreateInstance of the
// registered server). Throws CallFailed (internal) when the class is not
// available.
void CreateObject(const vm::CLSID& clsid, const vm::IID& iid, void** object);

template <class T>
ComPtr<T> Create(const vm::CLSID& clsid, const vm::IID& iid)
{
    ComPtr<T> out;
    CreateObject(clsid, iid, out.OutVoid());
    return out;
}

} // namespace velmora_cli
