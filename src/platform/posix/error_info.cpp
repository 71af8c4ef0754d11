// Error records: see error_info.h and include/velmora/exports.h.
#include "platform/error_info.h"

#include "velmora/exports.h"
#include "velmora/guids.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <new>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

// A string member of a record: an owned automation string (null = absent).
class CRecordText {
public:
    CRecordText() = default;
    CRecordText(const CRecordText&) = delete;
    CRecordText& operator=(const CRecordText&) = delete;
    ~CRecordText() { SysFreeString(text_); }

    // The new copy is made before the old string is freed, so E_OUTOFMEMORY leaves the previous
    // text in place. A null text clears the member.
    HRESULT Set(const OLECHAR* text) noexcept
    {
        BSTR copy = nullptr;
        if (text != nullptr) {
            copy = SysAllocString(text);
            if (copy == nullptr)
                return E_OUTOFMEMORY;
        }
        SysFreeString(text_);
        text_ = copy;
        return S_OK;
    }

    // The caller gets its own copy and must free it. An absent member yields null with S_OK. Using
    // SysAllocStringLen with SysStringLen keeps embedded zero units.
    HRESULT Get(BSTR* out) const noexcept
    {
        if (out == nullptr)
            return E_POINTER;
        BSTR copy = nullptr;
        if (text_ != nullptr) {
            copy = SysAllocStringLen(text_, SysStringLen(text_));
            if (copy == nullptr)
                return E_OUTOFMEMORY;
        }
        *out = copy;
        return S_OK;
    }

private:
    BSTR text_ = nullptr;
};

// One object serves both interfaces. It starts with a single reference (refs_ is 1), which
// CreateErrorInfo hands to its caller.
class CErrorRecord final : public IErrorInfo, public ICreateErrorInfo {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // IUnknown is answered through the IErrorInfo base, so IUnknown and IErrorInfo queries
        // return the same pointer.
        if (iid == IID_IUnknown || iid == IID_IErrorInfo)
            *object = static_cast<IErrorInfo*>(this);
        else if (iid == IID_ICreateErrorInfo)
            *object = static_cast<ICreateErrorInfo*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        // Acquire-release ordering makes the thread that drops the last reference see the other
        // threads' writes before the delete.
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            std::unique_ptr<CErrorRecord> self(this);
        return left;
    }

    HRESULT GetGUID(GUID* guid) override
    {
        if (guid == nullptr)
            return E_POINTER;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return source_.Get(source); }
    HRESULT GetDescription(BSTR* description) override { return description_.Get(description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return helpFile_.Get(helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) override
    {
        if (helpContext == nullptr)
            return E_POINTER;
        *helpContext = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) override
    {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) override { return source_.Set(source); }
    HRESULT SetDescription(LPOLESTR description) override { return description_.Set(description); }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return helpFile_.Set(helpFile); }
    HRESULT SetHelpContext(DWORD helpContext) override
    {
        helpContext_ = helpContext;
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    GUID guid_ = IID_NULL;
    CRecordText source_;
    CRecordText description_;
    CRecordText helpFile_;
    DWORD helpContext_ = 0;
};

// This is the key's destructor. pthread calls it with a thread's non-null value when that thread
// ends, which drops the slot's reference.
void ReleaseRecordAtThreadEnd(void* record) { static_cast<IErrorInfo*>(record)->Release(); }

// The per-thread slot of the current record. A thread-specific value with a
// destructor (not a thread_local object) keeps the library unloadable: the
// slot is deleted when the library is unloaded.
class CThreadRecordSlot {
public:
    CThreadRecordSlot() noexcept
    {
        // If key creation fails, ready_ stays false: Current then returns null, nothing is ever
        // stored, and SetErrorInfo refuses records with E_FAIL.
        ready_ = pthread_key_create(&key_, ReleaseRecordAtThreadEnd) == 0;
    }
    CThreadRecordSlot(const CThreadRecordSlot&) = delete;
    CThreadRecordSlot& operator=(const CThreadRecordSlot&) = delete;
    ~CThreadRecordSlot()
    {
        if (!ready_)
            return;
        // Releases the record of the thread running this destructor before the key is deleted.
        Replace(nullptr);
        ready_ = false;
        pthread_key_delete(key_);
    }

    bool Ready() const noexcept { return ready_; }
    IErrorInfo* Current() const noexcept
    {
        return ready_ ? static_cast<IErrorInfo*>(pthread_getspecific(key_)) : nullptr;
    }
    // Installs record (its reference moves into the slot) and releases the
    // previous one.
    void Replace(IErrorInfo* record) noexcept
    {
        // The previous record is read before the new one is stored, and released only after the
        // store.
        IErrorInfo* previous = Current();
        if (ready_)
            pthread_setspecific(key_, record);
        if (previous != nullptr)
            previous->Release();
    }
    // Hands the current record to the caller.
    IErrorInfo* Take() noexcept
    {
        // The slot's reference moves to the caller without an AddRef. The slot is left empty, so a
        // second GetErrorInfo returns S_FALSE.
        IErrorInfo* current = Current();
        if (current != nullptr)
            pthread_setspecific(key_, nullptr);
        return current;
    }

private:
    pthread_key_t key_{};
    bool ready_ = false;
};

CThreadRecordSlot g_slot;
// Each thread's counter starts at 0. Only SetErrorInfo with a non-null record increments it.
thread_local uint64_t t_generation = 0;

} // namespace

uint64_t ErrorRecordGeneration() noexcept { return t_generation; }

void ReleaseThreadErrorRecord() noexcept { g_slot.Replace(nullptr); }

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform

namespace Kestrav::Platform::Security::Crypto::Velmora {

extern "C" {

// *record is set to null before the attempt, so a failure returns no stale pointer.
HRESULT CreateErrorInfo(ICreateErrorInfo** record)
{
    if (record == nullptr)
        return E_POINTER;
    *record = nullptr;
    // Allocation failure surfaces as std::bad_alloc from make_unique and is turned into
    // E_OUTOFMEMORY; no exception crosses the C boundary.
    try {
        *record = std::make_unique<Platform::CErrorRecord>().release();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The slot takes its own reference with the AddRef below, so the caller still owns the reference
// it passed in. A null record clears and releases the current one without touching the generation.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* record)
{
    if (reserved != 0)
        return E_INVALIDARG;
    if (record != nullptr) {
        // Readiness is checked before the AddRef and the increment, so a refused record gains no
        // reference and does not change the generation.
        if (!Platform::g_slot.Ready())
            return E_FAIL;
        record->AddRef();
        ++Platform::t_generation;
    }
    Platform::g_slot.Replace(record);
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** record)
{
    if (record == nullptr)
        return E_POINTER;
    *record = nullptr;
    // *record is already null, so this error return and the empty case both hand back null.
    if (reserved != 0)
        return E_INVALIDARG;
    *record = Platform::g_slot.Take();
    return *record == nullptr ? S_FALSE : S_OK;
}

} // extern "C"

} // namespace Kestrav::Platform::Security::Crypto::Velmora
