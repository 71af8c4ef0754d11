// CPukAdminHelper: the PukAdminHelper object (IPukAdminHelper, IDispatch,
// ISupportErrorInfo). Its members convert their arguments and call the PUK
// provisioning operations; failures carry error records (error_report.h).
#pragma once

#include "component/dispatch_object.h"
#include "component/type_library.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CPukAdminHelper final
    : public TDispatchObject<IPukAdminHelper, PukAdminHelperDescription, ISupportErrorInfo> {
public:
    explicit CPukAdminHelper(IUnknown* outer) noexcept;
    ~CPukAdminHelper() override;

    [[nodiscard]] static HRESULT Create(IUnknown* outer, REFIID iid, void** object) noexcept
    {
        return CreateObject<CPukAdminHelper>(outer, iid, object);
    }

    [[nodiscard]] HRESULT Compute(BSTR Serial, BSTR DP, BSTR JN, BSTR* Retv) override;
    [[nodiscard]] HRESULT Generate(LONG GenSize, BSTR* Retv) override;
    [[nodiscard]] HRESULT Encode(BSTR New, BSTR Cert, BSTR* Retv) override;

    // S_OK for IID_IPukAdminHelper, S_FALSE for any other interface.
    [[nodiscard]] HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

protected:
    IUnknown* InterfaceFor(REFIID iid) noexcept override;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
