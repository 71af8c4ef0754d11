// Error reporting: see error_report.h.
#include "runtime/error_report.h"

#include "platform/automation_string.h"
#include "platform/utf.h"
#include "velmora/exports.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// The text as a new automation string; null when memory runs out.
BSTR WideText(const char* text) noexcept
{
    // text must be zero-terminated; the first conversion, with a null target, only counts the
    // UTF-16 units so the string can be sized.
    const std::size_t length = std::strlen(text);
    const std::size_t units = Platform::Utf8ToUtf16(text, length, nullptr);
    // A text longer than an automation string may hold yields null, which the caller turns into
    // E_OUTOFMEMORY.
    if (units > Platform::kMaxAutomationStringUnits)
        return nullptr;
    BSTR wide = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (wide != nullptr)
        Platform::Utf8ToUtf16(text, length, wide);
    return wide;
}

} // namespace

// Sets a new error record for the calling thread, with the interface id, the class's ProgID as
// source and the text as description, and returns code unchanged so a caller can return the result
// directly.
HRESULT ReportError(const GUID& classId, const GUID& interfaceId, const char* text,
                    HRESULT code) noexcept
{
    if (text == nullptr)
        return E_POINTER;
    BSTR description = WideText(text);
    // Without memory for the description, E_OUTOFMEMORY replaces code and no record is set.
    if (description == nullptr)
        return E_OUTOFMEMORY;
    ICreateErrorInfo* created = nullptr;
    // If the record cannot be created, nothing is set but code is still returned.
    if (SUCCEEDED(CreateErrorInfo(&created))) {
        created->SetGUID(interfaceId);
        LPOLESTR source = nullptr;
        // Only exactly S_OK counts; a class without a ProgID leaves the source unset.
        if (ProgIDFromCLSID(classId, &source) == S_OK) {
            created->SetSource(source);
            CoTaskMemFree(source);
        }
        created->SetDescription(description);
        void* record = nullptr;
        if (SUCCEEDED(created->QueryInterface(IID_IErrorInfo, &record))) {
            SetErrorInfo(0, static_cast<IErrorInfo*>(record));
            // SetErrorInfo keeps its own reference, so both local references are released here.
            static_cast<IErrorInfo*>(record)->Release();
        }
        created->Release();
    }
    SysFreeString(description);
    return code;
}

HRESULT ReportPukAdminError(const char* text, HRESULT code) noexcept
{
    return ReportError(CLSID_PukAdmin, IID_IPukAdmin, text, code);
}

// Looks up the text and code for the enum value and reports them against the PukAdmin class and
// interface.
HRESULT ReportPukAdminError(ETokenError error) noexcept
{
    const SErrorMessage message = TokenError(error);
    return ReportPukAdminError(message.text, message.code);
}

HRESULT ReportPukAdminHelperError(const char* text, HRESULT code) noexcept
{
    return ReportError(CLSID_PukAdminHelper, IID_IPukAdminHelper, text, code);
}

HRESULT ReportPukAdminHelperError(EHelperError error) noexcept
{
    const SErrorMessage message = HelperError(error);
    return ReportPukAdminHelperError(message.text, message.code);
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
