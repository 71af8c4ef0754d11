// The reference counting and identity every object of the component shares,
// with aggregation.
//
// An object has two unknowns. Its inner unknown (InnerUnknown) counts the
// object's references and answers QueryInterface for the object itself; it is
// the object's identity. Its interfaces delegate QueryInterface, AddRef and
// Release to the controlling unknown: the inner unknown for a plain object,
// the outer object for an aggregated one. The outer object keeps the inner
// unknown and releases it last.
//
// Every live object holds one lock on the module (DllCanUnloadNow).
#pragma once

#include "velmora/guids.h"
#include "velmora/interfaces.h"

#include <atomic>
#include <memory>

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CObjectRoot {
public:
    CObjectRoot(const CObjectRoot&) = delete;
    CObjectRoot& operator=(const CObjectRoot&) = delete;

    // The non-delegating unknown: what an outer object holds.
    IUnknown* InnerUnknown() noexcept { return &inner_; }

    virtual ~CObjectRoot();

protected:
    // outer: the controlling unknown of an aggregate, or null.
    explicit CObjectRoot(IUnknown* outer) noexcept;

    // The interface of the object for iid other than IID_IUnknown (not
    // AddRef'ed), or null when the object does not answer it.
    virtual IUnknown* InterfaceFor(REFIID iid) noexcept = 0;

    // What the interfaces' IUnknown slots call.
    [[nodiscard]] HRESULT OuterQueryInterface(REFIID iid, void** object) noexcept
    {
        return outer_->QueryInterface(iid, object);
    }
    ULONG OuterAddRef() noexcept { return outer_->AddRef(); }
    ULONG OuterRelease() noexcept { return outer_->Release(); }

private:
    class CInnerUnknown final : public IUnknown {
    public:
        explicit CInnerUnknown(CObjectRoot& owner) noexcept : owner_(owner) { }
        [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;

    private:
        CObjectRoot& owner_;
    };

    std::atomic<ULONG> refs_{0};
    CInnerUnknown inner_{*this};
    IUnknown* outer_;
};

// Binds the IUnknown slots of every interface of an object to its
// controlling unknown.
template <class... Interfaces>
class TObject : public CObjectRoot, public Interfaces... {
public:
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return OuterQueryInterface(iid, object);
    }
    ULONG AddRef() override { return OuterAddRef(); }
    ULONG Release() override { return OuterRelease(); }

protected:
    explicit TObject(IUnknown* outer) noexcept : CObjectRoot(outer) { }
};

// Creates an object of class T (constructor T(IUnknown* outer)) and asks it for
// iid. With an outer object, iid must be IID_IUnknown (CLASS_E_NOAGGREGATION
// otherwise) and *object receives the inner unknown. The object is destroyed
// when it does not answer iid. E_OUTOFMEMORY when it cannot be made.
template <class T>
[[nodiscard]] HRESULT CreateObject(IUnknown* outer, REFIID iid, void** object) noexcept
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (outer != nullptr && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    IUnknown* inner = nullptr;
    try {
        inner = std::make_unique<T>(outer).release()->InnerUnknown();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    inner->AddRef();
    const HRESULT answered = inner->QueryInterface(iid, object);
    inner->Release(); // destroys the object when it did not answer
    return answered;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
