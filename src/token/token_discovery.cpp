// Finding the single slot that holds a token; see token_discovery.h.
#include "token/token_discovery.h"

#include "runtime/error_report.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

HRESULT FindSingleToken(const CPkcs11LibraryLock& lock, CK_SLOT_ID& slot)
{
    CK_ULONG count = 0;
    if (lock->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK)
        return ReportPukAdminError(tokCannotEnumerateSlots);
    if (count == 0)
        return ReportPukAdminError(tokNoToken);
    // No slot is preferred: several readers each with a card are as
    // ambiguous as one reader with several tokens.
    if (count > 1)
        return ReportPukAdminError(tokMultipleTokens);

    CK_SLOT_ID found = 0;
    count = 1;
    if (lock->C_GetSlotList(CK_TRUE, &found, &count) != CKR_OK)
        return ReportPukAdminError(tokCannotEnumerateSlots);
    // The card may have gone between the two calls.
    if (count == 0)
        return ReportPukAdminError(tokNoToken);
    slot = found;
    return S_OK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
