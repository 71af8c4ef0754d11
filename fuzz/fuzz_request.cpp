// The whole request check through the Pkcs10Checker object's vtable, and
// with kChecker2 through a Pkcs10Checker2 object's too: CheckEnroll with
// and without verification and ExtractCommonName, on text
// a host passes (raw, or DER made into Base64 lines, armoured or not, with
// CR LF or LF), with expected values from the input or read from the request
// itself so that the comparisons run to their end.
//
// Input: flags, line length, then (without kExpectOwn) ten expected values
// each with a one-byte length, then the request (text or DER), then with
// kChecker2 one byte more: Pkcs10Checker2's policy (its value modulo 3).
//
// Properties: every call returns S_OK (E_FAIL for a request without a common
// name), a known result code, no output on failure; verification changes the
// outcome only into chkBadSignature; a request re-signed with the holder's
// key under an algorithm the checker knows never fails its signature.
// Pkcs10Checker2 under the input's policy: the same properties; LastRefusal
// empty exactly after chkOK (and after a common name given); without
// verification and for ExtractCommonName the same answers as Pkcs10Checker;
// with verification under classic the same answer, under modern the same
// answer wherever classic's signature check passes, and under strict no
// request whose signature classic accepts (strict takes none of classic's
// algorithms).
#include "checker/armour.h"
#include "checker/decode_request.h"
#include "checker/subject_values.h"
#include "component/boundary_text.h"
#include "fuzz_support.h"

using namespace VelmoraFuzz;

namespace {

enum : uint8_t {
    kVerify = 1,     // CheckEnroll with VerifySignature true (false is always run)
    kDer = 2,        // the request is DER, made into Base64 text here
    kArmour = 4,     // ... with the armour lines
    kCrLf = 8,       // ... with CR LF line ends
    kResign = 16,    // ... signed again with the holder's key first
    kExpectOwn = 32, // expected values: those the request holds
    kUnits = 64,     // raw text is UTF-16 code units, not bytes
    kChecker2 = 128, // Pkcs10Checker2 too, under the policy of the last byte
};

const CSigner* holder = nullptr;
IPkcs10Checker* checker = nullptr;
IPkcs10Checker2* checker2 = nullptr;

// The codes that come before the signature is looked at.
bool IsTextCode(EPkcs10CheckResult code)
{
    return code == chkInvalidB64 || code == chkInvalidBER || code == chkNotPkcs10;
}

std::u16string LastRefusal()
{
    BSTR text = reinterpret_cast<BSTR>(0x1);
    Check(checker2->get_LastRefusal(&text) == S_OK, "LastRefusal returns S_OK");
    Check(text != reinterpret_cast<BSTR>(0x1), "LastRefusal writes its result");
    return Take(text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IsolateRegistry();
    holder = new CSigner("holder-key.der", "holder-public.der");
    checker = CreateObject<IPkcs10Checker>(CLSID_Pkcs10Checker, IID_IPkcs10Checker);
    checker2 = CreateObject<IPkcs10Checker2>(CLSID_Pkcs10Checker2, IID_IPkcs10Checker2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CInput input(data, size);
    const uint8_t flags = input.Byte();
    const uint32_t lineLength = input.Byte() % 100;

    std::string expectedBytes[kSubjectSlotCount];
    if ((flags & kExpectOwn) == 0)
        for (std::string& value : expectedBytes)
            value = input.Short();

    std::string request = input.Rest();
    LONG policy = -1;
    if ((flags & kChecker2) != 0 && !request.empty()) {
        policy = static_cast<uint8_t>(request.back()) % 3;
        request.pop_back();
    }
    bool resigned = false;
    if ((flags & kDer) != 0) {
        if ((flags & kResign) != 0) {
            request = ResignRequest(request, *holder, resigned);
        }
        request = AsText(request, lineLength, (flags & kArmour) != 0, (flags & kCrLf) != 0);
    }
    const CBstr text = (flags & kUnits) != 0 && (flags & kDer) == 0 ? CBstr::Units(request)
                                                                    : CBstr::Narrow(request);

    CBstr expected[kSubjectSlotCount];
    if ((flags & kExpectOwn) != 0) {
        // The values the check itself reads, taken without verification.
        std::string stripped = NarrowText(text.Get()).GetString();
        StripArmour(stripped);
        SubjectValues own;
        (void)DecodeRequest(stripped.c_str(), own, nullptr, false);
        for (uint32_t slot = 0; slot < kSubjectSlotCount; ++slot)
            expected[slot] = CBstr::Wide(Take(NewAutomationString(own.slots[slot])));
    } else {
        for (uint32_t slot = 0; slot < kSubjectSlotCount; ++slot)
            expected[slot] = CBstr::Narrow(expectedBytes[slot]);
    }

    auto enroll = [&](VARIANT_BOOL verify, IPkcs10Checker* object = checker) {
        auto result = static_cast<EPkcs10CheckResult>(-1);
        const HRESULT hr = object->CheckEnroll(
            text.Get(), expected[slotUserId].Get(), expected[slotCommonName].Get(),
            expected[slotOrganization].Get(), expected[slotOrgUnit].Get(),
            expected[slotLocality].Get(), expected[slotEmail].Get(), expected[slotCountry].Get(),
            expected[slotLegalSubjectId].Get(), expected[slotPersonalId].Get(),
            expected[slotTransactionLimit].Get(), verify, &result);
        Check(hr == S_OK, "CheckEnroll returns S_OK");
        Check(result >= chkOK && result <= chkInvalidCert && result != chkInvalidPublicKey &&
                  result != chkInvalidCert,
              "CheckEnroll gives an enrolment code");
        return result;
    };
    const EPkcs10CheckResult unverified = enroll(VARIANT_FALSE);
    Trace("CheckEnroll unverified: %d", unverified);
    Check(unverified != chkBadSignature, "no signature failure without verification");
    auto verified = static_cast<EPkcs10CheckResult>(-1);
    if ((flags & kVerify) != 0) {
        verified = enroll(VARIANT_TRUE);
        Trace("CheckEnroll verified: %d (re-signed with its own key: %d)", verified, resigned);
        Check(verified == unverified || verified == chkBadSignature,
              "verification only adds chkBadSignature");
        if (resigned)
            Check(verified != chkBadSignature, "a request re-signed with its own key verifies");
        // The same call gives the same answer.
        Check(enroll(VARIANT_TRUE) == verified, "CheckEnroll is repeatable");
    }

    BSTR commonName = reinterpret_cast<BSTR>(0x1);
    const HRESULT hr = checker->ExtractCommonName(text.Get(), &commonName);
    Check(hr == S_OK || hr == E_FAIL, "ExtractCommonName returns S_OK or E_FAIL");
    std::u16string name;
    if (hr == S_OK)
        name = Take(commonName);
    else
        Check(commonName == reinterpret_cast<BSTR>(0x1), "no output on failure");
    Check(checker->ExtractCommonName(text.Get(), nullptr) == E_POINTER, "E_POINTER");

    if (policy >= 0) {
        Check(checker2->put_AlgorithmPolicy(policy) == S_OK, "a policy is taken");
        Check(checker2->put_AlgorithmPolicy(3) == E_INVALIDARG &&
                  checker2->put_AlgorithmPolicy(-1) == E_INVALIDARG,
              "E_INVALIDARG for a value outside the policies");
        LONG now = -1;
        Check(checker2->get_AlgorithmPolicy(&now) == S_OK && now == policy,
              "a refused value leaves the policy as it was");
        // Without verification the policy plays no part.
        const EPkcs10CheckResult unverified2 = enroll(VARIANT_FALSE, checker2);
        Check(unverified2 == unverified, "unverified, Pkcs10Checker2 answers as Pkcs10Checker");
        Check(LastRefusal().empty() == (unverified2 == chkOK),
              "LastRefusal empty exactly after chkOK");
        if ((flags & kVerify) != 0) {
            const EPkcs10CheckResult verified2 = enroll(VARIANT_TRUE, checker2);
            Trace("Pkcs10Checker2 under policy %d: unverified %d, verified %d", int(policy),
                  unverified2, verified2);
            Check(LastRefusal().empty() == (verified2 == chkOK),
                  "LastRefusal empty exactly after chkOK");
            Check(verified2 == unverified || verified2 == chkBadSignature,
                  "verification only adds chkBadSignature");
            const bool classicPasses = verified != chkBadSignature && !IsTextCode(unverified);
            if (policy == policyClassic)
                Check(verified2 == verified,
                      "under classic Pkcs10Checker2 answers as Pkcs10Checker");
            else if (policy == policyModern && classicPasses)
                Check(verified2 == verified, "modern accepts what classic accepts");
            else if (policy == policyStrict && classicPasses)
                Check(verified2 == chkBadSignature, "strict refuses classic's algorithms");
            Check(enroll(VARIANT_TRUE, checker2) == verified2, "CheckEnroll is repeatable");
        }
        BSTR commonName2 = reinterpret_cast<BSTR>(0x1);
        const HRESULT hr2 = checker2->ExtractCommonName(text.Get(), &commonName2);
        Check(hr2 == hr, "ExtractCommonName answers as Pkcs10Checker's");
        Check(LastRefusal().empty() == (hr2 == S_OK), "LastRefusal empty exactly after success");
        if (hr2 == S_OK)
            Check(Take(commonName2) == name, "the same common name as Pkcs10Checker's");
        else
            Check(commonName2 == reinterpret_cast<BSTR>(0x1), "no output on failure");
    }
    DropErrorRecord();
    return 0;
}
