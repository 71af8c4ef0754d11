// Pkcs10Checker and Pkcs10Checker2 as a host sees them: libvelmora.so loaded
// at run time, the object made by its class factory and called through its
// vtable and through IDispatch::Invoke by name, on the OpenSSL-made requests
// and certificates. Every EPkcs10CheckResult code comes from a real request
// or certificate.
#include "checker_fixtures.h"
#include "platform/dynamic_library.h"
#include "platform/utf.h"
#include "velmora/exports.h"
#include "velmora/guids.h"
#include "velmora/interfaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace CheckerTest;
namespace VP = Kestrav::Platform::Security::Crypto::Velmora::Platform;
using namespace Kestrav::Platform::Security::Crypto::Velmora;

namespace {

// The exports a host needs, from the loaded library.
struct Exports {
    // Each pointer is filled once by SetUpTestSuite from a symbol of the loaded library. Strings
    // that cross the interface are made and freed through these exports rather than the test's own
    // allocator, so both sides of a string use the library's functions.
    PFN_DllGetClassObject getClassObject = nullptr;
    PFN_SysAllocStringLen allocString = nullptr;
    PFN_SysStringLen stringLength = nullptr;
    PFN_SysFreeString freeString = nullptr;
    PFN_VariantClear variantClear = nullptr;
};

// Shared by every test in both fixtures. It is loaded once per suite. Bstr and Utf8 call through
// g_exports, so they work only after SetUpTestSuite has filled it.
VP::CDynamicLibrary g_library;
Exports g_exports;

// An automation string owned by the test, made from UTF-8 text.
class Bstr {
public:
    explicit Bstr(const std::string& text)
    {
        // Two passes. A call with a null output returns the number of UTF-16 units, which sizes
        // the buffer with zero units.
        std::basic_string<OLECHAR> wide(VP::Utf8ToUtf16(text.data(), text.size(), nullptr),
                                        OLECHAR{0});
        // The second pass writes the converted units into the buffer sized by the first.
        VP::Utf8ToUtf16(text.data(), text.size(), wide.data());
        // The string gets an explicit length taken from the buffer's size. Empty text gives a
        // zero-length string, not a null one.
        value_ = g_exports.allocString(wide.data(), static_cast<UINT>(wide.size()));
    }
    // Copying is deleted because the destructor frees value_, and two copies would both free the
    // same string.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { g_exports.freeString(value_); }
    BSTR get() const { return value_; }

private:
    BSTR value_ = nullptr;
};

// The reverse of Bstr's constructor. The length comes from stringLength, not from a search for a
// terminator, and the same count-then-fill conversion follows.
std::string Utf8(BSTR text)
{
    const UINT units = g_exports.stringLength(text);
    std::string narrow(VP::Utf16ToUtf8(text, units, nullptr), '\0');
    VP::Utf16ToUtf8(text, units, narrow.data());
    return narrow;
}

// Days from 1899-12-30 to 2031-06-15, the holder certificates' expiry date.
constexpr double kHolderExpiryDay = 48014;

// Picks the route of a call: straight through the interface's methods, or by dispatch id through
// IDispatch::Invoke.
enum class Via { Vtable, Invoke };

// Loads the library once per suite. For each test it fixes the time zone and makes a checker of
// ClassId() in checker_; TearDown releases checker_ and puts the time zone back.
class Pkcs10CheckerHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(g_library.Load(VELMORA_LIBRARY));
        g_exports.getClassObject =
            reinterpret_cast<PFN_DllGetClassObject>(g_library.Symbol("DllGetClassObject"));
        g_exports.allocString =
            reinterpret_cast<PFN_SysAllocStringLen>(g_library.Symbol("SysAllocStringLen"));
        g_exports.stringLength =
            reinterpret_cast<PFN_SysStringLen>(g_library.Symbol("SysStringLen"));
        g_exports.freeString =
            reinterpret_cast<PFN_SysFreeString>(g_library.Symbol("SysFreeString"));
        g_exports.variantClear =
            reinterpret_cast<PFN_VariantClear>(g_library.Symbol("VariantClear"));
        // All five lookups run before any is checked, so a failure message names the export that
        // is missing.
        ASSERT_NE(g_exports.getClassObject, nullptr);
        ASSERT_NE(g_exports.allocString, nullptr);
        ASSERT_NE(g_exports.stringLength, nullptr);
        ASSERT_NE(g_exports.freeString, nullptr);
        ASSERT_NE(g_exports.variantClear, nullptr);
    }

    void SetUp() override
    {
        // The caller's TZ is saved so TearDown can restore it, including the case where it was not
        // set at all.
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (hadTz_)
            savedTz_ = tz;
        // DATE results are expected in local time. A fixed zone lets the renewal test expect 14:00
        // for a 12:00 UTC notAfter on any machine.
        setenv("TZ", "UTC-2", 1); // two hours east of UTC, no daylight saving
        // The C library rereads TZ only on tzset, so the new zone takes effect here.
        tzset();
        // ClassId() is virtual and SetUp runs on the complete fixture object. A derived fixture's
        // override therefore decides which class checker_ is made of.
        checker_ = NewChecker(ClassId());
        ASSERT_NE(checker_, nullptr);
    }

    void TearDown() override
    {
        // checker_ stays null when SetUp's assertion failed. TearDown still runs in that case and
        // must skip the Release, while still restoring TZ below.
        if (checker_ != nullptr)
            checker_->Release();
        // Unsetting, rather than setting an empty value, keeps "not set" distinct from "set to
        // empty" for later tests.
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // The class the fixture's checker_ is made of.
    virtual const CLSID& ClassId() const { return CLSID_Pkcs10Checker; }

    // Returns an owned reference that the caller must Release, or null when no factory came back.
    // EXPECT is used instead of ASSERT because gtest's ASSERT macros can only return from
    // functions that return void.
    static IPkcs10Checker* NewChecker(const CLSID& clsid = CLSID_Pkcs10Checker)
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(
            g_exports.getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
        if (factory == nullptr)
            return nullptr;
        IPkcs10Checker* checker = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPkcs10Checker,
                                          reinterpret_cast<void**>(&checker)),
                  S_OK);
        // The factory is needed only for CreateInstance, so its reference is dropped before
        // returning.
        factory->Release();
        return checker;
    }

    // Asks for the dispatch id of one member name. The name is copied into a writable buffer
    // because GetIDsOfNames takes non-const name pointers. Callers pass some names in lower case
    // ("checkrenew", "algorithmpolicy"), so these tests expect the lookup to ignore case. On
    // failure the result is 0 and the EXPECT records the error.
    DISPID DispatchId(const OLECHAR* name)
    {
        std::basic_string<OLECHAR> text(name);
        OLECHAR* names[] = {text.data()};
        DISPID id = 0;
        EXPECT_EQ(checker_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        return id;
    }

    // CheckEnroll with the expected values in slot order; verify < 0 leaves
    // VerifySignature to its default.
    HRESULT Enroll(Via via, const std::string& request, const Expected& e, int verify,
                   EPkcs10CheckResult& code)
    {
        // These strings live until Enroll returns, so the pointers placed in in[] and args stay
        // valid through the whole Invoke call.
        Bstr pkcs10(request), userId(e.userId), commonName(e.commonName),
            organization(e.organization), orgUnit(e.orgUnit), locality(e.locality), email(e.email),
            country(e.country), legal(e.legalSubjectId), personal(e.personalId),
            limit(e.transactionLimit);
        if (via == Via::Vtable) {
            // On this route any nonzero verify, -1 included, passes VARIANT_TRUE. Only the Invoke
            // route can leave the flag out.
            return checker_->CheckEnroll(
                pkcs10.get(), userId.get(), commonName.get(), organization.get(), orgUnit.get(),
                locality.get(), email.get(), country.get(), legal.get(), personal.get(),
                limit.get(), verify != 0 ? VARIANT_TRUE : VARIANT_FALSE, &code);
        }
        // The strings in the method's parameter order: request at index 0, transaction limit at
        // index 10.
        const BSTR in[] = {pkcs10.get(),  userId.get(),   commonName.get(), organization.get(),
                           orgUnit.get(), locality.get(), email.get(),      country.get(),
                           legal.get(),   personal.get(), limit.get()};
        // IDispatch takes arguments last-first. The optional flag, being the last parameter, goes
        // first, then the strings from index 10 down to 0. With the flag there are 12 arguments:
        // args[0] is the flag, args[1] the limit and args[11] the request. Without it there are
        // 11, and args[0] is the limit.
        std::vector<VARIANT> args;
        if (verify >= 0) {
            VARIANT flag{};
            flag.vt = VT_BOOL;
            flag.boolVal = verify != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            args.push_back(flag);
        }
        for (int k = 10; k >= 0; --k) {
            VARIANT text{};
            text.vt = VT_BSTR;
            text.bstrVal = in[k];
            args.push_back(text);
        }
        return InvokeForCode(DispatchId(OLESTR("CheckEnroll")), args, code);
    }

    // Same as Enroll for renewal, except that expiry is an out value and the verify flag is always
    // passed.
    HRESULT Renew(Via via, const std::string& request, const std::string& certificate, bool verify,
                  DATE& expiry, EPkcs10CheckResult& code)
    {
        Bstr pkcs10(request), oldCert(certificate);
        if (via == Via::Vtable)
            return checker_->CheckRenew(pkcs10.get(), oldCert.get(), &expiry,
                                        verify ? VARIANT_TRUE : VARIANT_FALSE, &code);
        // Arguments in reverse parameter order: args[0] is the flag and args[3] the request.
        std::vector<VARIANT> args(4);
        args[0].vt = VT_BOOL;
        args[0].boolVal = verify ? VARIANT_TRUE : VARIANT_FALSE;
        // By reference, with pdate pointing at the caller's expiry, so a date the method writes
        // reaches the caller the same way it does through the vtable's out pointer.
        args[1].vt = VT_DATE | VT_BYREF;
        args[1].pdate = &expiry;
        args[2].vt = VT_BSTR;
        args[2].bstrVal = oldCert.get();
        args[3].vt = VT_BSTR;
        args[3].bstrVal = pkcs10.get();
        return InvokeForCode(DispatchId(OLESTR("checkrenew")), args, code);
    }

    // Always goes through the vtable. The policy tests call it on whichever object checker_ holds
    // at that moment.
    HRESULT AddCaCert(const std::string& text)
    {
        Bstr certificate(text);
        return checker_->AddCaCert(certificate.get());
    }

    // Calls a method with positional arguments only and no named ones. On S_OK the result must be
    // a VT_I4 holding the check code. On any other HRESULT, code keeps the caller's sentinel.
    HRESULT InvokeForCode(DISPID id, std::vector<VARIANT>& args, EPkcs10CheckResult& code)
    {
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        VARIANT result{};
        const HRESULT hr =
            checker_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        if (hr == S_OK) {
            EXPECT_EQ(result.vt, VT_I4);
            code = static_cast<EPkcs10CheckResult>(result.lVal);
        }
        // Clears the result whatever it holds, including VT_EMPTY after a failed call.
        g_exports.variantClear(&result);
        return hr;
    }

    // An owned reference that TearDown releases. Tests that swap another object into it must swap
    // back, or release what they put there.
    IPkcs10Checker* checker_ = nullptr;

private:
    // Kept apart from savedTz_ so that an unset TZ and an empty one restore differently.
    bool hadTz_ = false;
    std::string savedTz_;
};

// Reads a fixture file by name through the shared test helpers.
std::string Fixture(const char* name) { return ReadFixture(name); }

// A real request whose Base64 text ends after 400 characters: the bytes are
// the front part of one element.
std::string Truncated(const char* name) { return PemBody(Fixture(name)).substr(0, 400); }

// Returns FullValues() with one expected field replaced. The table's order must match the slot
// constants, because slot indexes it directly, so slot must be below 10. Only the pointer is
// stored, so value must outlive the result; every caller passes a literal.
Expected With(uint32_t slot, const char* value)
{
    Expected e = FullValues();
    const char** slots[] = {&e.commonName, &e.orgUnit,         &e.organization, &e.locality,
                            &e.email,      &e.country,         &e.userId,       &e.legalSubjectId,
                            &e.personalId, &e.transactionLimit};
    *slots[slot] = value;
    return e;
}

} // namespace

// Each row runs through both routes with verification on and off. Then it runs through Invoke with
// the flag left out, which must give the verified code.
TEST_F(Pkcs10CheckerHost, EveryEnrolmentCodeBothWays)
{
    struct Row {
        const char* what;
        std::string request;
        Expected expected;
        EPkcs10CheckResult verified;   // VerifySignature true
        EPkcs10CheckResult unverified; // VerifySignature false
    };
    // Only the sha256 row has two different codes: chkBadSignature when the signature is verified,
    // and chkOK when it is not. So apart from the signature that request passes every check.
    const Row rows[] = {
        {"full request", Fixture("full-sha1-1024.pem"), FullValues(), chkOK, chkOK},
        {"md5, 2048-bit key", Fixture("full-md5-2048.pem"), FullValues(), chkOK, chkOK},
        {"armour without NEW", Fixture("full-sha1-1024-plain-armour.pem"), FullValues(),
         chkInvalidB64, chkInvalidB64},
        {"truncated", Truncated("full-sha1-1024.pem"), FullValues(), chkInvalidBER, chkInvalidBER},
        {"a certificate", Fixture("holder.b64"), FullValues(), chkNotPkcs10, chkNotPkcs10},
        {"sha256", Fixture("full-sha256-1024.pem"), FullValues(), chkBadSignature, chkOK},
        {"no extensionRequest", Fixture("no-extension-request.pem"), FullValues(),
         chkInvalidSubject, chkInvalidSubject},
        {"common name", Fixture("full-sha1-1024.pem"), With(slotCommonName, "Ann"), chkInvalidCN,
         chkInvalidCN},
        {"organisation", Fixture("full-sha1-1024.pem"), With(slotOrganization, "Or"), chkInvalidO,
         chkInvalidO},
        {"unit", Fixture("full-sha1-1024.pem"), With(slotOrgUnit, ""), chkInvalidOU, chkInvalidOU},
        {"locality", Fixture("full-sha1-1024.pem"), With(slotLocality, "town"), chkInvalidL,
         chkInvalidL},
        {"e-mail", Fixture("full-sha1-1024.pem"), With(slotEmail, "ann@example.com"), chkInvalidE,
         chkInvalidE},
        {"country", Fixture("full-sha1-1024.pem"), With(slotCountry, "HR"), chkInvalidC,
         chkInvalidC},
        {"user", Fixture("full-sha1-1024.pem"), With(slotUserId, "43"), chkInvalidUserID,
         chkInvalidUserID},
        {"legal", Fixture("full-sha1-1024.pem"), With(slotLegalSubjectId, "1235"),
         chkInvalidLegalSubjectID, chkInvalidLegalSubjectID},
        {"personal", Fixture("full-sha1-1024.pem"), With(slotPersonalId, "9"), chkInvalidPersonalID,
         chkInvalidPersonalID},
        {"limit", Fixture("full-sha1-1024.pem"), With(slotTransactionLimit, "1000.00"),
         chkInvalidTransactionLimit, chkInvalidTransactionLimit},
    };
    for (const Row& row : rows) {
        for (Via via : {Via::Vtable, Via::Invoke}) {
            const char* how = via == Via::Vtable ? " (vtable)" : " (Invoke)";
            // -1 is no code the checker returns, so a call that never writes code fails the
            // comparison.
            EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
            EXPECT_EQ(Enroll(via, row.request, row.expected, 1, code), S_OK) << row.what << how;
            EXPECT_EQ(code, row.verified) << row.what << how;
            EXPECT_EQ(Enroll(via, row.request, row.expected, 0, code), S_OK) << row.what << how;
            EXPECT_EQ(code, row.unverified) << row.what << how;
        }
        // Without the flag Invoke verifies.
        EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
        // verify of -1 drops the flag from the argument list.
        EXPECT_EQ(Enroll(Via::Invoke, row.request, row.expected, -1, code), S_OK) << row.what;
        EXPECT_EQ(code, row.verified) << row.what;
    }
}

TEST_F(Pkcs10CheckerHost, RenewalCodesAndExpiryBothWays)
{
    struct Row {
        const char* request;
        const char* certificate;
        EPkcs10CheckResult verified;   // VerifySignature true
        EPkcs10CheckResult unverified; // VerifySignature false
    } rows[] = {
        {"full-sha1-1024.pem", "holder.b64", chkOK, chkOK},
        {"full-sha1-2048.pem", "holder.b64", chkInvalidPublicKey, chkInvalidPublicKey},
        {"full-sha1-1024.pem", "holder-other-ca.b64", chkInvalidCert, chkInvalidCert},
        {"full-sha1-1024.pem", "holder-renamed.b64", chkInvalidCN, chkInvalidCN},
        {"full-sha256-1024.pem", "holder-other-ca.b64", chkBadSignature, chkInvalidCert},
        {"full-sha256-1024.pem", "holder.b64", chkBadSignature, chkOK},
    };
    for (Via via : {Via::Vtable, Via::Invoke}) {
        const char* how = via == Via::Vtable ? " (vtable)" : " (Invoke)";
        // No CA registered yet.
        DATE expiry = 1.5;
        EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
        EXPECT_EQ(
            Renew(via, Fixture("full-sha1-1024.pem"), Fixture("holder.b64"), true, expiry, code),
            S_OK);
        EXPECT_EQ(code, chkInvalidCert) << how;
        EXPECT_EQ(expiry, 1.5) << how;
    }
    // The CA is added once and stays on checker_ for every row and route below.
    ASSERT_EQ(AddCaCert(Fixture("ca.b64")), S_OK);
    for (const Row& row : rows) {
        for (Via via : {Via::Vtable, Via::Invoke}) {
            for (bool verify : {true, false}) {
                const std::string what = std::string(row.request) + " " + row.certificate +
                    (via == Via::Vtable ? " (vtable" : " (Invoke") +
                    (verify ? ", verified)" : ", unverified)");
                // The sha256 request with the other CA's certificate shows the order: verifying
                // gives chkBadSignature before the certificate is looked at, while not verifying
                // reaches chkInvalidCert.
                const EPkcs10CheckResult expected = verify ? row.verified : row.unverified;
                DATE expiry = 1.5;
                EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
                EXPECT_EQ(Renew(via, Fixture(row.request), Fixture(row.certificate), verify, expiry,
                                code),
                          S_OK)
                    << what;
                EXPECT_EQ(code, expected) << what;
                // notAfter 12:00 UTC is 14:00 two hours east; written only on chkOK.
                EXPECT_DOUBLE_EQ(expiry, expected == chkOK ? kHolderExpiryDay + 14.0 / 24 : 1.5)
                    << what;
            }
        }
    }
    // Registering the other CA on this object makes its certificate usable.
    ASSERT_EQ(AddCaCert(Fixture("other-ca.b64")), S_OK);
    DATE expiry = 0;
    EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
    // Only the code is checked here. The expiry is not compared.
    EXPECT_EQ(Renew(Via::Vtable, Fixture("full-sha1-1024.pem"), Fixture("holder-other-ca.b64"),
                    true, expiry, code),
              S_OK);
    EXPECT_EQ(code, chkOK);
}

// CA certificates are kept per object. A fresh checker without them refuses the same renewal with
// chkInvalidCert that checker_, holding ca.b64, accepts.
TEST_F(Pkcs10CheckerHost, CaCertificatesBelongToTheirObject)
{
    ASSERT_EQ(AddCaCert(Fixture("ca.b64")), S_OK);
    EXPECT_EQ(AddCaCert(Fixture("ca.b64")), S_OK); // twice is fine
    // Armoured text, empty text and a request are all refused with E_INVALIDARG. Adding the same
    // bare certificate twice is not.
    EXPECT_EQ(AddCaCert(Fixture("ca.pem")), E_INVALIDARG);
    EXPECT_EQ(AddCaCert(""), E_INVALIDARG);
    EXPECT_EQ(AddCaCert(Fixture("full-sha1-1024.pem")), E_INVALIDARG);

    // Made without the fixture, so it has no CA certificates and must be released here.
    IPkcs10Checker* other = NewChecker();
    ASSERT_NE(other, nullptr);
    Bstr request(Fixture("full-sha1-1024.pem")), certificate(Fixture("holder.b64"));
    DATE expiry = 0;
    EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
    EXPECT_EQ(other->CheckRenew(request.get(), certificate.get(), &expiry, VARIANT_TRUE, &code),
              S_OK);
    EXPECT_EQ(code, chkInvalidCert);
    EXPECT_EQ(checker_->CheckRenew(request.get(), certificate.get(), &expiry, VARIANT_TRUE, &code),
              S_OK);
    EXPECT_EQ(code, chkOK);
    other->Release();
}

TEST_F(Pkcs10CheckerHost, ExtractCommonName)
{
    // The common name comes back as a new string that the caller frees with the library's
    // freeString.
    Bstr utf8(Fixture("utf8-subject.pem"));
    BSTR name = nullptr;
    ASSERT_EQ(checker_->ExtractCommonName(utf8.get(), &name), S_OK);
    EXPECT_EQ(Utf8(name),
              "Ana \xC5\xBD"
              "agar \xF0\x9F\x94\x91");
    // stringLength counts UTF-16 units, not characters or UTF-8 bytes.
    EXPECT_EQ(g_exports.stringLength(name), 12u); // the key is a surrogate pair
    g_exports.freeString(name);

    // The signature is not checked; the subject rules are.
    Bstr sha256(Fixture("full-sha256-1024.pem"));
    ASSERT_EQ(checker_->ExtractCommonName(sha256.get(), &name), S_OK);
    EXPECT_EQ(Utf8(name), "Ann Example");
    g_exports.freeString(name);

    for (const char* fixture : {"no-cn.pem", "policy-no-user-id.pem", "holder.b64"}) {
        Bstr request(Fixture(fixture));
        // The sentinel is the address of name, which can never be a string the library returns. A
        // write of any value or of null therefore shows in the comparison below. It is never
        // freed.
        BSTR untouched = reinterpret_cast<BSTR>(&name);
        // A request without a common name, one failing the subject rules, and a certificate all
        // give E_FAIL and leave the out value as it was.
        EXPECT_EQ(checker_->ExtractCommonName(request.get(), &untouched), E_FAIL) << fixture;
        EXPECT_EQ(untouched, reinterpret_cast<BSTR>(&name)) << fixture;
    }
}

TEST_F(Pkcs10CheckerHost, TextCrossesAsUtf16)
{
    // Enroll converts each expected UTF-8 value to UTF-16 on the way in. The match must therefore
    // survive that conversion on both routes.
    Expected e = CnOnly();
    e.commonName = "Ana \xC5\xBD"
                   "agar \xF0\x9F\x94\x91";
    e.organization = "Zavod \xC4\x8C"
                     "uk";
    EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
    EXPECT_EQ(Enroll(Via::Vtable, Fixture("utf8-subject.pem"), e, 1, code), S_OK);
    EXPECT_EQ(code, chkOK);
    // An ASCII-only spelling of the organisation is refused, so the comparison does not fold
    // letters to plain ones.
    e.organization = "Zavod Cuk";
    EXPECT_EQ(Enroll(Via::Invoke, Fixture("utf8-subject.pem"), e, 1, code), S_OK);
    EXPECT_EQ(code, chkInvalidO);
}

TEST_F(Pkcs10CheckerHost, NullOutPointersAndUntouchedResults)
{
    // empty is a zero-length string, not null.
    Bstr request(Fixture("full-sha1-1024.pem")), certificate(Fixture("holder.b64")), empty("");
    DATE expiry = 0;
    EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
    // A null code pointer is refused with E_POINTER before any result is produced.
    EXPECT_EQ(checker_->CheckEnroll(request.get(), empty.get(), empty.get(), empty.get(),
                                    empty.get(), empty.get(), empty.get(), empty.get(), empty.get(),
                                    empty.get(), empty.get(), VARIANT_TRUE, nullptr),
              E_POINTER);
    EXPECT_EQ(checker_->CheckRenew(request.get(), certificate.get(), nullptr, VARIANT_TRUE, &code),
              E_POINTER);
    EXPECT_EQ(
        checker_->CheckRenew(request.get(), certificate.get(), &expiry, VARIANT_TRUE, nullptr),
        E_POINTER);
    // Neither of the failed CheckRenew calls wrote code, so it still holds the sentinel.
    EXPECT_EQ(code, static_cast<EPkcs10CheckResult>(-1));
    EXPECT_EQ(checker_->ExtractCommonName(request.get(), nullptr), E_POINTER);

    // Null strings are empty text: an empty request is no BER element.
    EXPECT_EQ(checker_->CheckEnroll(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, VARIANT_FALSE, &code),
              S_OK);
    EXPECT_EQ(code, chkInvalidBER);
    EXPECT_EQ(checker_->AddCaCert(nullptr), E_INVALIDARG);
}

// --- Pkcs10Checker2 ----------------------------------------------------------

namespace {

// Reads from the fixture directory next to the usual one, which holds the requests and CAs with
// newer algorithms.
std::string Modern(const std::string& name) { return ReadFixture("../checker-modern/" + name); }

// The values of AlgorithmPolicy.
constexpr LONG kClassic = 0;
// kModern is what a new Pkcs10Checker2 object starts with.
constexpr LONG kModern = 1;
constexpr LONG kStrict = 2;

// The list that the classic policy's refusals end with. Sig joins it to the name of the refused
// algorithm.
constexpr const char* kClassicList = "(accepted: md2, md4, md5, sha1 with RSA)";

// Builds the expected LastRefusal text. Sig("sha256WithRSAEncryption") gives "signature algorithm
// sha256WithRSAEncryption is not accepted (accepted: md2, md4, md5, sha1 with RSA)".
std::string Sig(const char* algorithm, const std::string& list = kClassicList)
{
    return std::string("signature algorithm ") + algorithm + " is not accepted " + list;
}

// The overriding ClassId makes the base SetUp create a Pkcs10Checker2. modern_ is a second,
// non-owning view of that same object for the methods only IPkcs10Checker2 has.
class Pkcs10Checker2Host : public Pkcs10CheckerHost {
protected:
    const CLSID& ClassId() const override { return CLSID_Pkcs10Checker2; }

    void SetUp() override
    {
        Pkcs10CheckerHost::SetUp();
        ASSERT_EQ(checker_->QueryInterface(IID_IPkcs10Checker2, reinterpret_cast<void**>(&modern_)),
                  S_OK);
        modern_->Release(); // the same object, held by checker_
    }

    // Invoke on a property: the result, and the value of a get.
    HRESULT Property(WORD kind, const OLECHAR* name, VARIANT* value)
    {
        // IDispatch requires a property put to carry its value as one named argument with id
        // DISPID_PROPERTYPUT. A get carries no arguments.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{};
        if (kind == DISPATCH_PROPERTYPUT)
            params = DISPPARAMS{value, &named, 1, 1};
        VARIANT result{};
        EXCEPINFO exception{};
        // A get writes straight into the caller's value. A put's result goes to a local that is
        // not used.
        HRESULT hr =
            checker_->Invoke(DispatchId(name), IID_NULL, 0, kind, &params,
                             kind == DISPATCH_PROPERTYGET ? value : &result, &exception, nullptr);
        // Returning scode makes a refusal reported through an exception compare equal to the
        // HRESULT the vtable method gives, such as E_INVALIDARG.
        if (hr == DISP_E_EXCEPTION)
            hr = exception.scode; // the member's own result
        g_exports.freeString(exception.bstrSource);
        g_exports.freeString(exception.bstrDescription);
        g_exports.freeString(exception.bstrHelpFile);
        return hr;
    }

    HRESULT SetPolicy(Via via, LONG policy)
    {
        if (via == Via::Vtable)
            return modern_->put_AlgorithmPolicy(policy);
        VARIANT value{};
        value.vt = VT_I4;
        value.lVal = policy;
        return Property(DISPATCH_PROPERTYPUT, OLESTR("AlgorithmPolicy"), &value);
    }

    LONG Policy(Via via)
    {
        // -100 is no policy value, so a failed get on either route shows as a wrong policy.
        LONG policy = -100;
        if (via == Via::Vtable) {
            EXPECT_EQ(modern_->get_AlgorithmPolicy(&policy), S_OK);
            return policy;
        }
        VARIANT value{};
        EXPECT_EQ(Property(DISPATCH_PROPERTYGET, OLESTR("algorithmpolicy"), &value), S_OK);
        EXPECT_EQ(value.vt, VT_I4);
        return value.vt == VT_I4 ? value.lVal : policy;
    }

    std::string LastRefusal(Via via)
    {
        VARIANT value{};
        if (via == Via::Vtable) {
            // vt is set first so that the one variantClear below frees the string on both routes.
            value.vt = VT_BSTR;
            EXPECT_EQ(modern_->get_LastRefusal(&value.bstrVal), S_OK);
        } else {
            EXPECT_EQ(Property(DISPATCH_PROPERTYGET, OLESTR("LastRefusal"), &value), S_OK);
            EXPECT_EQ(value.vt, VT_BSTR);
        }
        // "(none)" marks a result that was not a string and can never equal an expected refusal
        // text.
        const std::string text = value.vt == VT_BSTR ? Utf8(value.bstrVal) : "(none)";
        g_exports.variantClear(&value);
        return text;
    }

    // Not owned. It stays valid only while checker_ holds the object, and a test that replaces
    // checker_ must reset it.
    IPkcs10Checker2* modern_ = nullptr;
};

constexpr Via kBothWays[] = {Via::Vtable, Via::Invoke};

} // namespace

TEST_F(Pkcs10Checker2Host, PolicyIsModernAtFirstAndTakesOnlyTheThreePolicies)
{
    for (Via via : kBothWays) {
        const char* how = via == Via::Vtable ? "vtable" : "Invoke";
        // A new object for each route, so the starting policy and the empty LastRefusal are seen
        // before either route changes them.
        IPkcs10Checker* fresh = NewChecker(CLSID_Pkcs10Checker2);
        ASSERT_NE(fresh, nullptr);
        // After the swap, fresh holds the fixture's old object and is released. checker_ owns the
        // new one, and TearDown releases it.
        std::swap(fresh, checker_);
        // static_cast from IPkcs10Checker down to IPkcs10Checker2 compiles only because the second
        // interface derives from the first.
        modern_ = static_cast<IPkcs10Checker2*>(checker_);
        fresh->Release();
        EXPECT_EQ(Policy(via), kModern) << how;
        EXPECT_EQ(LastRefusal(via), "") << how;
        for (LONG policy : {kClassic, kStrict, kModern}) {
            EXPECT_EQ(SetPolicy(via, policy), S_OK) << how << " " << policy;
            EXPECT_EQ(Policy(via), policy) << how;
        }
        // Starting from strict shows that a refused value leaves the policy where it was, not
        // reset to the default.
        ASSERT_EQ(SetPolicy(via, kStrict), S_OK);
        for (LONG refused : {-1, 3, 0x7FFFFFFF}) {
            EXPECT_EQ(SetPolicy(via, refused), E_INVALIDARG) << how << " " << refused;
            EXPECT_EQ(Policy(via), kStrict) << how; // unchanged
        }
    }
    EXPECT_EQ(modern_->get_AlgorithmPolicy(nullptr), E_POINTER);
    EXPECT_EQ(modern_->get_LastRefusal(nullptr), E_POINTER);
}

// Every modern request passes modern and strict with an empty LastRefusal;
// classic refuses it with the algorithm (and the key it cannot take).
TEST_F(Pkcs10Checker2Host, ModernRequestsUnderEachPolicy)
{
    // These key texts follow the signature refusal. For rsa3072-sha256.pem under classic,
    // LastRefusal is Sig("sha256WithRSAEncryption") followed directly by this line.
    const std::string rsa3072 = "; RSA key of 3072 bits; at most 2048 are accepted";
    const std::string rsa4096 = "; RSA key of 4096 bits; at most 2048 are accepted";
    const std::string ec = "; EC keys are not accepted (only RSA keys of at most 2048 bits)";
    const struct {
        const char* file;
        std::string classic;
    } rows[] = {
        {"rsa2048-sha256.pem", Sig("sha256WithRSAEncryption")},
        {"rsa2048-sha384.pem", Sig("sha384WithRSAEncryption")},
        {"rsa2048-sha512.pem", Sig("sha512WithRSAEncryption")},
        {"rsa3072-sha256.pem", Sig("sha256WithRSAEncryption") + rsa3072},
        {"rsa3072-sha384.pem", Sig("sha384WithRSAEncryption") + rsa3072},
        {"rsa3072-sha512.pem", Sig("sha512WithRSAEncryption") + rsa3072},
        {"rsa4096-sha256.pem", Sig("sha256WithRSAEncryption") + rsa4096},
        {"rsa4096-sha384.pem", Sig("sha384WithRSAEncryption") + rsa4096},
        {"rsa4096-sha512.pem", Sig("sha512WithRSAEncryption") + rsa4096},
        {"rsa2048-pss.pem", Sig("RSASSA-PSS")},
        {"pss-key.pem", Sig("RSASSA-PSS")},
        {"ec-p256-sha256.pem", Sig("ecdsa-with-SHA256") + ec},
        {"ec-p384-sha384.pem", Sig("ecdsa-with-SHA384") + ec},
    };
    for (const auto& row : rows) {
        for (Via via : kBothWays) {
            const std::string what =
                std::string(row.file) + (via == Via::Vtable ? " (vtable)" : " (Invoke)");
            const std::string request = Modern(row.file);
            EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
            // Set again for each row and route, because the policy loop below leaves the object
            // under strict.
            ASSERT_EQ(SetPolicy(via, kClassic), S_OK);
            EXPECT_EQ(Enroll(via, request, FullValues(), 1, code), S_OK) << what;
            EXPECT_EQ(code, chkBadSignature) << what;
            EXPECT_EQ(LastRefusal(via), row.classic) << what;
            for (LONG policy : {kModern, kStrict}) {
                ASSERT_EQ(SetPolicy(via, policy), S_OK);
                code = static_cast<EPkcs10CheckResult>(-1);
                EXPECT_EQ(Enroll(via, request, FullValues(), 1, code), S_OK) << what;
                EXPECT_EQ(code, chkOK) << what << " policy " << policy;
                EXPECT_EQ(LastRefusal(via), "") << what; // emptied by chkOK
            }
        }
    }
}

// The classic algorithms under each policy, and a refusal that is no
// signature's: the codes are those of Pkcs10Checker, with words.
TEST_F(Pkcs10Checker2Host, ClassicRequestsAndOtherRefusals)
{
    // The strict policy's refusals end with this list instead of the classic one.
    const std::string strictList =
        "by the strict policy (accepted: sha224, sha256, sha384, sha512 with RSA; RSASSA-PSS "
        "with SHA-2; ECDSA with SHA-2 on prime256v1 and secp384r1)";
    const struct {
        const char* file;
        Expected expected;
        LONG policy;
        EPkcs10CheckResult code;
        std::string refusal; // "" on chkOK; else the start of LastRefusal
    } rows[] = {
        {"full-sha1-2048.pem", FullValues(), kClassic, chkOK, ""},
        {"full-sha1-2048.pem", FullValues(), kModern, chkOK, ""},
        {"full-sha1-2048.pem", FullValues(), kStrict, chkBadSignature,
         Sig("sha1WithRSAEncryption", strictList)},
        {"full-md5-2048.pem", FullValues(), kStrict, chkBadSignature,
         Sig("md5WithRSAEncryption", strictList)},
        {"full-sha1-3072.pem", FullValues(), kClassic, chkBadSignature,
         "RSA key of 3072 bits; at most 2048 are accepted"},
        {"full-sha1-3072.pem", FullValues(), kModern, chkOK, ""},
        {"full-sha1-1024.pem", With(slotCommonName, "Ann"), kModern, chkInvalidCN,
         "common name differs"},
        {"no-extension-request.pem", FullValues(), kModern, chkInvalidSubject, "the request"},
    };
    for (const auto& row : rows) {
        for (Via via : kBothWays) {
            const std::string what = std::string(row.file) + " policy " +
                std::to_string(row.policy) + (via == Via::Vtable ? " (vtable)" : " (Invoke)");
            ASSERT_EQ(SetPolicy(via, row.policy), S_OK);
            EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
            EXPECT_EQ(Enroll(via, Fixture(row.file), row.expected, 1, code), S_OK) << what;
            EXPECT_EQ(code, row.code) << what;
            const std::string refusal = LastRefusal(via);
            if (row.code == chkOK)
                EXPECT_EQ(refusal, "") << what;
            else
                EXPECT_EQ(refusal.rfind(row.refusal, 0), 0u) << what << ": " << refusal;
        }
    }
}

// Under classic the new class answers exactly as Pkcs10Checker does.
TEST_F(Pkcs10Checker2Host, ClassicGivesTheCodesOfPkcs10Checker)
{
    // Only the Pkcs10Checker2 object is set to classic. The Pkcs10Checker one has no policy.
    ASSERT_EQ(SetPolicy(Via::Vtable, kClassic), S_OK);
    IPkcs10Checker* original = NewChecker();
    ASSERT_NE(original, nullptr);
    Bstr ca(Fixture("ca.b64"));
    ASSERT_EQ(original->AddCaCert(ca.get()), S_OK);
    // Both objects get the same CA, so the renewal codes can be compared.
    ASSERT_EQ(checker_->AddCaCert(ca.get()), S_OK);
    for (const std::string& request :
         {Fixture("full-sha1-1024.pem"), Fixture("full-sha256-1024.pem"),
          Truncated("full-sha1-1024.pem"), Fixture("holder.b64"), Fixture("no-cn.pem"),
          Modern("rsa2048-sha256.pem"), Modern("ec-p256-sha256.pem"),
          std::string("not base64 !")}) {
        EPkcs10CheckResult expected = static_cast<EPkcs10CheckResult>(-1);
        EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-2);
        // Enroll always uses checker_, so the Pkcs10Checker object is swapped in for one call and
        // then swapped out. Only EXPECTs sit between the swaps, so checker_ is always the
        // fixture's object again afterwards.
        std::swap(original, checker_);
        EXPECT_EQ(Enroll(Via::Vtable, request, FullValues(), 1, expected), S_OK);
        std::swap(original, checker_);
        EXPECT_EQ(Enroll(Via::Vtable, request, FullValues(), 1, code), S_OK);
        EXPECT_EQ(code, expected) << request.substr(0, 80);
        Bstr holder(Fixture("holder.b64")), text(request);
        DATE expiryOriginal = 1.5;
        DATE expiry = 1.5;
        // expected is reused as the out code of the Pkcs10Checker call.
        EXPECT_EQ(original->CheckRenew(text.get(), holder.get(), &expiryOriginal, VARIANT_TRUE,
                                       &expected),
                  S_OK);
        EXPECT_EQ(checker_->CheckRenew(text.get(), holder.get(), &expiry, VARIANT_TRUE, &code),
                  S_OK);
        EXPECT_EQ(code, expected) << request.substr(0, 80);
        // Each expiry starts at 1.5, so this also requires both objects to write a date, or leave
        // it, in the same cases.
        EXPECT_EQ(expiry, expiryOriginal);
    }
    original->Release();
}

// AddCaCert takes the CA keys the policy can use; LastRefusal says why not.
TEST_F(Pkcs10Checker2Host, CaCertificatesUnderEachPolicy)
{
    // Expected from modern and strict for the P-521 CA, which classic accepts without a refusal.
    const std::string p521 =
        "EC key on curve secp521r1 is not accepted (accepted: prime256v1, secp384r1): it can never "
        "verify a certificate";
    const struct {
        std::string text;
        LONG policy;
        HRESULT result;
        std::string refusal;
    } rows[] = {
        {Modern("p521-ca.b64"), kClassic, S_OK, ""},
        {Modern("p521-ca.b64"), kModern, E_INVALIDARG, p521},
        {Modern("p521-ca.b64"), kStrict, E_INVALIDARG, p521},
        {Modern("p384-ca.b64"), kStrict, S_OK, ""},
        {Fixture("ca.b64"), kStrict, S_OK, ""},
        {Fixture("ca.pem"), kModern, E_INVALIDARG,
         "the text is not Base64 (the object takes bare Base64: no PEM armour lines)"},
    };
    for (const auto& row : rows) {
        for (Via via : kBothWays) {
            ASSERT_EQ(SetPolicy(via, row.policy), S_OK);
            // The certificate is always added through the vtable. The policy and LastRefusal go
            // through the route under test.
            EXPECT_EQ(AddCaCert(row.text), row.result) << row.refusal;
            EXPECT_EQ(LastRefusal(via), row.refusal);
        }
    }
    // A common name that cannot be read says why too; one that can empties it.
    Bstr noCn(Fixture("no-cn.pem")), full(Fixture("full-sha1-1024.pem"));
    BSTR name = nullptr;
    // A failed common name extraction leaves a refusal text. The successful one after it must
    // empty it.
    EXPECT_EQ(checker_->ExtractCommonName(noCn.get(), &name), E_FAIL);
    EXPECT_NE(LastRefusal(Via::Vtable), "");
    ASSERT_EQ(checker_->ExtractCommonName(full.get(), &name), S_OK);
    g_exports.freeString(name);
    EXPECT_EQ(LastRefusal(Via::Invoke), "");
}

// A certificate issued by a P-384 CA with ecdsa-with-SHA384 renews under
// modern and strict; classic refuses the request's sha256 signature.
TEST_F(Pkcs10Checker2Host, ModernRenewal)
{
    const std::string request = Modern("rsa2048-sha256.pem");
    const std::string holder = Modern("holder-p384-ca.b64");
    for (Via via : kBothWays) {
        const char* how = via == Via::Vtable ? "vtable" : "Invoke";
        // A fresh object per route, so the first renewal runs with no CA registered under the
        // starting modern policy.
        IPkcs10Checker* fresh = NewChecker(CLSID_Pkcs10Checker2);
        ASSERT_NE(fresh, nullptr);
        std::swap(fresh, checker_);
        modern_ = static_cast<IPkcs10Checker2*>(checker_);
        fresh->Release();

        DATE expiry = 1.5;
        EPkcs10CheckResult code = static_cast<EPkcs10CheckResult>(-1);
        EXPECT_EQ(Renew(via, request, holder, true, expiry, code), S_OK);
        EXPECT_EQ(code, chkInvalidCert) << how;
        // Only the start of the refusal is fixed.
        EXPECT_EQ(LastRefusal(via).rfind("no CA certificate registered", 0), 0u) << how;

        // Added once per fresh object. It stays registered while the policy changes below.
        ASSERT_EQ(AddCaCert(Modern("p384-ca.b64")), S_OK);
        for (LONG policy : {kModern, kStrict}) {
            ASSERT_EQ(SetPolicy(via, policy), S_OK);
            expiry = 1.5;
            EXPECT_EQ(Renew(via, request, holder, true, expiry, code), S_OK);
            EXPECT_EQ(code, chkOK) << how << " policy " << policy;
            // Any write counts. The exact date is not checked here.
            EXPECT_NE(expiry, 1.5) << how;
            EXPECT_EQ(LastRefusal(via), "") << how;
        }
        ASSERT_EQ(SetPolicy(via, kClassic), S_OK);
        expiry = 1.5;
        EXPECT_EQ(Renew(via, request, holder, true, expiry, code), S_OK);
        EXPECT_EQ(code, chkBadSignature) << how;
        EXPECT_EQ(expiry, 1.5) << how;
        // Classic rejects the request's own signature, so the refusal is the same text as at
        // enrolment.
        EXPECT_EQ(LastRefusal(via), Sig("sha256WithRSAEncryption")) << how;
    }
}
