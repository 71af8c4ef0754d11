// Object identity, counting and aggregation: see object_root.h.
#include "component/object_root.h"

#include "component/module.h"
#include "velmora/guids.h"

#include <memory>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// With no outer object the controlling unknown is this object's own inner unknown, so the
// interfaces' IUnknown slots end on refs_; with one, they go to the aggregating object.
CObjectRoot::CObjectRoot(IUnknown* outer) noexcept : outer_(outer != nullptr ? outer : &inner_)
{
    // Each object holds one module lock from construction until its destructor gives it back, so
    // LockCount counts live objects plus server locks.
    CVelmoraModule::Instance().Lock();
}

CObjectRoot::~CObjectRoot() { CVelmoraModule::Instance().Unlock(); }

HRESULT CObjectRoot::CInnerUnknown::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    // IID_IUnknown is answered with the inner unknown itself, never the outer one, so this pointer
    // stays the object's identity even inside an aggregate.
    if (iid == IID_IUnknown) {
        *object = this;
        AddRef();
        return S_OK;
    }
    IUnknown* found = owner_.InterfaceFor(iid);
    *object = found;
    if (found == nullptr)
        return E_NOINTERFACE;
    found->AddRef(); // through the controlling unknown
    return S_OK;
}

ULONG CObjectRoot::CInnerUnknown::AddRef()
{
    return owner_.refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CObjectRoot::CInnerUnknown::Release()
{
    const ULONG left = owner_.refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // At zero the object deletes itself through the virtual destructor; left was read before, so
    // the return never touches freed memory.
    if (left == 0)
        std::unique_ptr<CObjectRoot> destroy(&owner_);
    return left;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
