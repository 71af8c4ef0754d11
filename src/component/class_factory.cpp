// The class factory: see class_factory.h.
#include "component/class_factory.h"

#include "component/module.h"
#include "velmora/guids.h"

#include <memory>

namespace Kestrav::Platform::Security::Crypto::Velmora {

HRESULT CClassFactory::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    // Only IUnknown and IClassFactory are answered; any other iid leaves *object null.
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

// Increments may be relaxed; the acquire-release decrement in Release orders every earlier use
// before the delete.
ULONG CClassFactory::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CClassFactory::Release()
{
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // The count reached zero, so the factory deletes itself; only the local left is read
    // afterwards.
    if (left == 0)
        std::unique_ptr<CClassFactory> destroy(this);
    return left;
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    return create_(outer, iid, object);
}

HRESULT CClassFactory::LockServer(int lock)
{
    if (lock != 0) {
        CVelmoraModule::Instance().LockServer();
        return S_OK;
    }
    // A zero lock removes one lock; UnlockServer refuses when none is held.
    return CVelmoraModule::Instance().UnlockServer() ? S_OK : E_UNEXPECTED;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
