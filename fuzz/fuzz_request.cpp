// The whole request check through the Pkcs10Checker object's vtable:
// CheckEnroll with and without verification and ExtractCommonName, on text
// a host passes (raw, or DER made into Base64 lines, armoured or not, with
// CR LF or LF), with expected values from the input or read from the request
// itself so that the comparisons run to their end.
//
// Input: flags, line length, then (without kExpectOwn) ten expected values
// each with a one-byte length, then the request (text or DER).
//
// Properties: every call returns S_OK (E_FAIL for a request without a common
// name), a known result code, no output on failure; verification changes the
// outcome only into chkBadSignature; a request re-signed with the holder's
// key under an algorithm the checker knows never fails its signature.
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
};

const CSigner* holder = nullptr;
IPkcs10Checker* checker = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IsolateRegistry();
    holder = new CSigner("holder-key.der", "holder-public.der");
    checker = CreateObject<IPkcs10Checker>(CLSID_Pkcs10Checker, IID_IPkcs10Checker);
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
        DecodeRequest(stripped.c_str(), own, nullptr, false);
        for (uint32_t slot = 0; slot < kSubjectSlotCount; ++slot)
            expected[slot] = CBstr::Wide(Take(NewAutomationString(own.slots[slot])));
    } else {
        for (uint32_t slot = 0; slot < kSubjectSlotCount; ++slot)
            expected[slot] = CBstr::Narrow(expectedBytes[slot]);
    }

    auto enroll = [&](VARIANT_BOOL verify) {
        auto result = static_cast<EPkcs10CheckResult>(-1);
        const HRESULT hr = checker->CheckEnroll(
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
    if ((flags & kVerify) != 0) {
        const EPkcs10CheckResult verified = enroll(VARIANT_TRUE);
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
    if (hr == S_OK)
        Take(commonName);
    else
        Check(commonName == reinterpret_cast<BSTR>(0x1), "no output on failure");
    Check(checker->ExtractCommonName(text.Get(), nullptr) == E_POINTER, "E_POINTER");
    DropErrorRecord();
    return 0;
}
