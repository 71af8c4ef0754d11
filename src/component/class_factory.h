// CClassFactory: the factory of one class of the component.
#pragma once

#include "velmora/interfaces.h"

#include <atomic>

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CClassFactory final : public IClassFactory {
public:
    using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** object) noexcept;

    // Starts with one reference (the module's cache).
    explicit CClassFactory(Creator create) noexcept : create_(create) { }

    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // A plain object (outer null) or an aggregated one (see CreateObject in
    // object_root.h); E_POINTER for a null object pointer.
    [[nodiscard]] HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    // Adds or removes a lock on the module; E_UNEXPECTED when removing a
    // lock that was never added.
    [[nodiscard]] HRESULT LockServer(int lock) override;

private:
    std::atomic<ULONG> refs_{1};
    Creator create_;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
