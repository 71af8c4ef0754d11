// CPukAdmin: the PukAdmin object (IPukAdmin, IDispatch, ISupportErrorInfo,
// IObjectSafety). Its members convert their arguments and call the token
// operations; failures carry error records (error_report.h).
#pragma once

#include "component/dispatch_object.h"
#include "component/type_library.h"
#include "token/token_admin.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

class CPukAdmin final
    : public TDispatchObject<IPukAdmin, PukAdminDescription, ISupportErrorInfo, IObjectSafety> {
public:
    explicit CPukAdmin(IUnknown* outer) noexcept;
    ~CPukAdmin() override;

    [[nodiscard]] static HRESULT Create(IUnknown* outer, REFIID iid, void** object) noexcept
    {
        return CreateObject<CPukAdmin>(outer, iid, object);
    }

    [[nodiscard]] HRESULT ChangePuk(BSTR OldPuk, BSTR NewPuk) override;
    [[nodiscard]] HRESULT CloseSession() override;
    HRESULT get_PukRepaired(VARIANT_BOOL* pVal) override;
    HRESULT get_SessionOpen(VARIANT_BOOL* pVal) override;
    HRESULT get_Serial(BSTR* pVal) override;
    [[nodiscard]] HRESULT OpenSession() override;
    [[nodiscard]] HRESULT SwitchPuk(BSTR NewPuk) override;
    [[nodiscard]] HRESULT UnblockCard(BSTR Puk, BSTR NewUsername, BSTR NewPassword,
                                      BSTR NewPin) override;
    HRESULT get_DefaultCryptoLibrary(BSTR* pVal) override;
    HRESULT put_DefaultCryptoLibrary(BSTR newVal) override;
    HRESULT get_base64Cert(BSTR* pVal) override;

    // S_OK for IID_IPukAdmin, S_FALSE for any other interface.
    [[nodiscard]] HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

    // Supported options: safe for untrusted callers (1) and data (2). For an
    // interface the object does not answer, Get sets both outputs to 0 and
    // Set fails; both give E_NOINTERFACE. A mask above 3 gives E_FAIL. The
    // options are the object's, whichever interface they were set through.
    // While "safe for untrusted callers" is enabled, DefaultCryptoLibrary
    // accepts only a bare module file name from the system's search path
    // (CTokenAdmin::SetLibrary with ELibrarySearch::SystemOnly).
    [[nodiscard]] HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported,
                                                    DWORD* enabled) override;
    [[nodiscard]] HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

protected:
    IUnknown* InterfaceFor(REFIID iid) noexcept override;

private:
    static constexpr DWORD kSupportedSafety =
        INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

    // Whether this object answers iid.
    [[nodiscard]] bool Answers(REFIID iid) noexcept;

    DWORD safety_ = 0;
    // The module, the session and what was read from the card; destroying it
    // closes an open session.
    CTokenAdmin token_;
};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
