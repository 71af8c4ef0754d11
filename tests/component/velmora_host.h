// A test host: loads the built libvelmora.so with dlopen (path from the
// build, VELMORA_LIBRARY_PATH) and reaches it only through its exports, as a
// host written against include/velmora/ does.
#pragma once

#include "velmora/velmora.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace VelmoraTest {

using namespace Kestrav::Platform::Security::Crypto::Velmora;

// Each host opens the library itself. RTLD_NOW resolves everything at load time, so a missing
// dependency fails here, and RTLD_LOCAL keeps its symbols out of later lookups.
class CVelmoraHost {
public:
    CVelmoraHost()
    {
        handle_ = dlopen(VELMORA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        // A load failure is recorded, not thrown, so the object still exists with every function
        // pointer null. Callers check Loaded() before use.
        if (handle_ == nullptr) {
            ADD_FAILURE() << dlerror();
            return;
        }
        // A missing export records a failure and leaves that pointer null, but the rest are still
        // resolved.
        Resolve(DllGetClassObject, "DllGetClassObject");
        Resolve(DllCanUnloadNow, "DllCanUnloadNow");
        Resolve(DllRegisterServer, "DllRegisterServer");
        Resolve(DllUnregisterServer, "DllUnregisterServer");
        Resolve(SysAllocString, "SysAllocString");
        Resolve(SysAllocStringLen, "SysAllocStringLen");
        Resolve(SysStringLen, "SysStringLen");
        Resolve(SysFreeString, "SysFreeString");
        Resolve(VariantInit, "VariantInit");
        Resolve(VariantClear, "VariantClear");
        Resolve(GetErrorInfo, "GetErrorInfo");
        Resolve(SetErrorInfo, "SetErrorInfo");
        Resolve(CreateErrorInfo, "CreateErrorInfo");
        Resolve(CLSIDFromProgID, "CLSIDFromProgID");
        Resolve(ProgIDFromCLSID, "ProgIDFromCLSID");
        Resolve(CoTaskMemAlloc, "CoTaskMemAlloc");
        Resolve(CoTaskMemFree, "CoTaskMemFree");
    }
    CVelmoraHost(const CVelmoraHost&) = delete;
    CVelmoraHost& operator=(const CVelmoraHost&) = delete;
    ~CVelmoraHost() { Unload(); }

    bool Loaded() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const { return dlsym(handle_, name); }
    // Drops this host's reference to the library.
    void Unload()
    {
        if (handle_ != nullptr)
            dlclose(std::exchange(handle_, nullptr));
    }

    PFN_DllGetClassObject DllGetClassObject = nullptr;
    PFN_DllCanUnloadNow DllCanUnloadNow = nullptr;
    PFN_DllRegisterServer DllRegisterServer = nullptr;
    PFN_DllUnregisterServer DllUnregisterServer = nullptr;
    PFN_SysAllocString SysAllocString = nullptr;
    PFN_SysAllocStringLen SysAllocStringLen = nullptr;
    PFN_SysStringLen SysStringLen = nullptr;
    PFN_SysFreeString SysFreeString = nullptr;
    PFN_VariantInit VariantInit = nullptr;
    PFN_VariantClear VariantClear = nullptr;
    PFN_GetErrorInfo GetErrorInfo = nullptr;
    PFN_SetErrorInfo SetErrorInfo = nullptr;
    PFN_CreateErrorInfo CreateErrorInfo = nullptr;
    PFN_CLSIDFromProgID CLSIDFromProgID = nullptr;
    PFN_ProgIDFromCLSID ProgIDFromCLSID = nullptr;
    PFN_CoTaskMemAlloc CoTaskMemAlloc = nullptr;
    PFN_CoTaskMemFree CoTaskMemFree = nullptr;

    // The text of a string, which is then freed.
    std::u16string Take(BSTR text) const
    {
        // The length comes from SysStringLen, so embedded zero code units are kept. A null string
        // gives empty text and is still passed to SysFreeString.
        std::u16string out = text == nullptr ? u"" : std::u16string(text, SysStringLen(text));
        SysFreeString(text);
        return out;
    }

    // The calling thread's error record, taken.
    struct SRecord {
        bool present = false;
        GUID guid{};
        bool hasSource = false;
        std::u16string source;
        std::u16string description;
    };
    SRecord TakeRecord() const
    {
        SRecord record;
        IErrorInfo* info = nullptr;
        // When there is no record, or the call fails, the result has present false and empty
        // fields.
        if (GetErrorInfo(0, &info) != S_OK || info == nullptr)
            return record;
        record.present = true;
        info->GetGUID(&record.guid);
        BSTR text = nullptr;
        info->GetSource(&text);
        // This tells a null source apart from an empty one, since Take turns both into empty text.
        record.hasSource = text != nullptr;
        record.source = Take(text);
        // text can be reused here because Take has already freed the source string.
        info->GetDescription(&text);
        record.description = Take(text);
        info->Release();
        return record;
    }

private:
    template <class F>
    void Resolve(F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(handle_, name));
        if (function == nullptr)
            ADD_FAILURE() << "missing export " << name;
    }

    void* handle_ = nullptr;
};

// An owned interface reference.
template <class I>
class CRef {
public:
    CRef() = default;
    explicit CRef(I* p) : p_(p) { }
    // Moving leaves the source empty, so only one of the two ever calls Release.
    CRef(CRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) { }
    CRef(const CRef&) = delete;
    CRef& operator=(const CRef&) = delete;
    ~CRef() { Reset(); }
    I* operator->() const { return p_; }
    I* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void** Out()
    {
        // The held interface is released first, so passing Out() to an out parameter does not leak
        // the old reference.
        Reset();
        return reinterpret_cast<void**>(&p_);
    }
    void Reset()
    {
        if (p_ != nullptr)
            std::exchange(p_, nullptr)->Release();
    }

private:
    I* p_ = nullptr;
};

// An object of class clsid asked for iid through the library's factory.
template <class I>
CRef<I> CreateObject(const CVelmoraHost& host, const CLSID& clsid, const IID& iid)
{
    CRef<IClassFactory> factory;
    CRef<I> object;
    // Either failure is recorded, and the possibly empty reference is returned anyway, so callers
    // must check it before use.
    if (host.DllGetClassObject(clsid, IID_IClassFactory, factory.Out()) == S_OK)
        EXPECT_EQ(factory->CreateInstance(nullptr, iid, object.Out()), S_OK);
    else
        ADD_FAILURE() << "no factory";
    return object;
}

} // namespace VelmoraTest
