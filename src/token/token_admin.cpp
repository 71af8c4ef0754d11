// The token side of PukAdmin: the attached module, the properties and
// CloseSession; see token_admin.h.
#include "token/token_admin.h"

#include "quillet/base64.h"
#include "runtime/error_report.h"
#include "token/pkcs11_library_list.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

CTokenAdmin::~CTokenAdmin() { CloseSession(); }

bool CTokenAdmin::Loaded(uint64_t generation) noexcept
{
    return generation == CPkcs11LibraryList::Instance().Generation();
}

bool CTokenAdmin::SessionOpen() const noexcept
{
    return session_ != CK_INVALID_HANDLE && Loaded(sessionGeneration_);
}

void CTokenAdmin::ForgetCard() noexcept
{
    // Releasing the last reference to a block wipes it (CBuffer); nothing
    // else holds these blocks.
    serial_ = Quillet::CBuffer();
    signature_ = Quillet::CBuffer();
    certificate_ = Quillet::CBuffer();
    autoPuk_ = Quillet::CBuffer();
    pukRepaired_ = false;
    personalised_ = false;
    verified_ = false;
}

HRESULT CTokenAdmin::SetLibrary(const Quillet::CBuffer& name, Platform::ELibrarySearch search)
{
    // An untrusted caller names a module, never a file: no path, relative
    // or absolute, reaches the loader or the registry.
    if (search == Platform::ELibrarySearch::SystemOnly &&
        !Platform::IsBareModuleName(name.GetString()))
        return ReportPukAdminError(tokLibraryNotInstalled);
    CPkcs11LibraryList& registry = CPkcs11LibraryList::Instance();
    const uint64_t generation = registry.Generation();
    CPkcs11Library* library = registry.Attach(name.GetString(), search);
    if (library == nullptr)
        return ReportPukAdminError(tokLibraryNotInstalled);
    libraryName_ = name;
    library_ = library;
    libraryGeneration_ = generation;
    return S_OK;
}

HRESULT CTokenAdmin::CloseSession() noexcept
{
    if (session_ == CK_INVALID_HANDLE)
        return S_OK;
    // A module finalised since took its sessions with it.
    if (!Loaded(sessionGeneration_)) {
        session_ = CK_INVALID_HANDLE;
        sessionLibrary_ = nullptr;
        return S_OK;
    }
    CPkcs11LibraryLock lock(*sessionLibrary_);
    lock->C_CloseSession(session_);
    session_ = CK_INVALID_HANDLE;
    sessionLibrary_ = nullptr;
    return S_OK;
}

HRESULT CTokenAdmin::Base64Cert(Quillet::CBuffer& text, bool& present) const
{
    // Only a verified card's certificate is shown.
    if (!verified_ || certificate_.GetLength() == 0) {
        present = false;
        return S_OK;
    }
    if (!SessionOpen())
        return ReportPukAdminError(tokSessionNotOpen);
    Quillet::EncodeBase64(text, certificate_, 0);
    present = true;
    return S_OK;
}

HRESULT CTokenAdmin::PukRepaired(bool& repaired) const
{
    if (!SessionOpen())
        return ReportPukAdminError(tokSessionNotOpen);
    repaired = pukRepaired_;
    return S_OK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
