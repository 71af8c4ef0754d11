// The Pkcs10Checker object: see pkcs10_checker.h.
#include "component/pkcs10_checker.h"

#include "checker/ca_list.h"
#include "checker/enroll.h"
#include "checker/renewal.h"
#include "checker/subject_values.h"
#include "component/boundary_text.h"
#include "component/method_frame.h"
#include "platform/critical_section.h"
#include "velmora/guids.h"

#include <mutex>
#include <unordered_map>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

namespace {

// The CA certificates registered on each live object (AddCaCert), kept beside
// the objects: created empty on first use, released with the object. Only the
// map is shared between objects (and so between threads); an object's own list
// is touched by that object alone, on its apartment thread.
class CCaListTable {
public:
    CCaCertificateList& For(const CPkcs10Checker* object)
    {
        std::lock_guard<Platform::CCriticalSection> hold(lock_);
        return lists_[object];
    }
    void Release(const CPkcs10Checker* object) noexcept
    {
        std::lock_guard<Platform::CCriticalSection> hold(lock_);
        lists_.erase(object);
        // With the last object gone the table gives back all its memory.
        if (lists_.empty())
            std::unordered_map<const CPkcs10Checker*, CCaCertificateList>().swap(lists_);
    }

private:
    Platform::CCriticalSection lock_;
    std::unordered_map<const CPkcs10Checker*, CCaCertificateList> lists_;
};

// The table is never destroyed: an object that a host releases while the
// process exits, after this library's statics are gone, still finds it. It
// holds memory only while objects live.
CCaListTable& CaLists()
{
    union Storage {
        Storage() : table() {}
        ~Storage() {}
        CCaListTable table;
    };
    static Storage storage;
    return storage.table;
}

} // namespace

CPkcs10Checker::CPkcs10Checker(IUnknown* outer) noexcept : TDispatchObject(outer) {}

CPkcs10Checker::~CPkcs10Checker()
{
    CaLists().Release(this);
}

IUnknown* CPkcs10Checker::InterfaceFor(REFIID iid) noexcept
{
    if (iid == IID_IPkcs10Checker || iid == IID_IDispatch)
        return static_cast<IPkcs10Checker*>(this);
    return nullptr;
}

HRESULT CPkcs10Checker::CheckEnroll(BSTR Pkcs10, BSTR UserId, BSTR CommonName, BSTR Organization, BSTR OrgUnit,
                                    BSTR Locality, BSTR Email, BSTR Country, BSTR LegalSubjectId,
                                    BSTR PersonalId, BSTR TransactionLimit, VARIANT_BOOL VerifySignature,
                                    EPkcs10CheckResult* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
        const CBuffer request = NarrowText(Pkcs10);
        SubjectValues expected;
        expected.slots[slotCommonName] = NarrowText(CommonName);
        expected.slots[slotOrgUnit] = NarrowText(OrgUnit);
        expected.slots[slotOrganization] = NarrowText(Organization);
        expected.slots[slotLocality] = NarrowText(Locality);
        expected.slots[slotEmail] = NarrowText(Email);
        expected.slots[slotCountry] = NarrowText(Country);
        expected.slots[slotUserId] = NarrowText(UserId);
        expected.slots[slotLegalSubjectId] = NarrowText(LegalSubjectId);
        expected.slots[slotPersonalId] = NarrowText(PersonalId);
        expected.slots[slotTransactionLimit] = NarrowText(TransactionLimit);
        const bool verify = VerifySignature != VARIANT_FALSE;
        *Retv = CheckEnrollRequest(request.GetString(), expected, verify);
        return S_OK;
    });
}

HRESULT CPkcs10Checker::CheckRenew(BSTR Pkcs10, BSTR OldCert, DATE* Expiry, VARIANT_BOOL VerifySignature,
                                   EPkcs10CheckResult* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Expiry == nullptr || Retv == nullptr)
            return E_POINTER;
        const CBuffer request = NarrowText(Pkcs10);
        const CBuffer oldCertificate = NarrowText(OldCert);
        const bool verify = VerifySignature != VARIANT_FALSE;
        DATE expiry = *Expiry;
        const EPkcs10CheckResult code =
            CheckRenewRequest(CaLists().For(this), request.GetString(), oldCertificate.GetString(), verify, expiry);
        // Nothing is written before the check has run to its end.
        if (code == chkOK)
            *Expiry = expiry;
        *Retv = code;
        return S_OK;
    });
}

HRESULT CPkcs10Checker::ExtractCommonName(BSTR Pkcs10, BSTR* Retv)
{
    return MethodFrame([&]() -> HRESULT {
        if (Retv == nullptr)
            return E_POINTER;
        const CBuffer request = NarrowText(Pkcs10);
        CBuffer commonName;
        if (!ExtractRequestCommonName(request.GetString(), commonName))
            return E_FAIL;
        *Retv = NewAutomationString(commonName);
        return S_OK;
    });
}

HRESULT CPkcs10Checker::AddCaCert(BSTR CaCert)
{
    return MethodFrame([&]() -> HRESULT {
        const CBuffer certificate = NarrowText(CaCert);
        if (!CaLists().For(this).Add(certificate.GetString()))
            return E_INVALIDARG;
        return S_OK;
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
