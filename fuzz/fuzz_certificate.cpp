// Certificates through AddCaCert and CheckRenew on a fresh Pkcs10Checker
// object per input. The certificate is re-signed with the test CA's key (its
// certificate, fuzz/data/ca.der, is registered) and the request with the
// holder's key, so that the checks after both signatures run: subject
// values, custom attributes, the key comparison and the expiry date.
//
// With kChecker2 a Pkcs10Checker2 object under the input's policy gets the
// same calls after the Pkcs10Checker object.
//
// Input: flags, line length, the certificate (DER with a two-byte length,
// or text with kCertificateText), then the request (DER), then with
// kChecker2 one byte more: Pkcs10Checker2's policy (its value modulo 3).
//
// Properties: S_OK and a known code from every call; AddCaCert answers S_OK
// or E_INVALIDARG; without a CA no old certificate passes; Expiry is written
// only with chkOK and then holds a date; the same call repeats its answer.
// Pkcs10Checker2: the same, LastRefusal empty exactly after chkOK or S_OK,
// and under classic every answer that of Pkcs10Checker.
#include "fuzz_support.h"

#include <cmath>

using namespace VelmoraFuzz;

namespace {

enum : uint8_t {
    kResignCertificate = 1, // sign the certificate again with the test CA's key
    kResignRequest = 2,     // sign the request again with the holder's key
    kVerify = 4,            // CheckRenew with VerifySignature true
    kArmour = 8,            // the request armoured
    kAddAsCa = 16,          // register the certificate itself as a CA too
    kCertificateText = 32,  // the certificate bytes are the text passed as is
    kChecker2 = 64,         // Pkcs10Checker2 too, under the policy of the last byte
};

const CSigner* ca = nullptr;
const CSigner* holder = nullptr;
std::string caText;

bool IsRequestCode(EPkcs10CheckResult code)
{
    return code == chkInvalidB64 || code == chkInvalidBER || code == chkNotPkcs10 ||
        code == chkBadSignature || code == chkInvalidSubject;
}

// What one object answered to the calls of an input.
struct SAnswers {
    EPkcs10CheckResult withoutCa;
    HRESULT asCa = S_OK;
    EPkcs10CheckResult result;
    DATE expiry = 0.0;
    bool operator==(const SAnswers&) const = default;
};

// With two (the same object as checker), LastRefusal after each call.
void CheckRefusal(IPkcs10Checker2* two, bool success)
{
    if (two == nullptr)
        return;
    BSTR text = reinterpret_cast<BSTR>(0x1);
    Check(two->get_LastRefusal(&text) == S_OK, "LastRefusal returns S_OK");
    Check(text != reinterpret_cast<BSTR>(0x1), "LastRefusal writes its result");
    Check(Take(text).empty() == success, "LastRefusal empty exactly after success");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IsolateRegistry();
    ca = new CSigner("ca-key.der", "ca-public.der");
    holder = new CSigner("holder-key.der", "holder-public.der");
    caText = AsText(ReadData("ca.der"), 64, false, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CInput input(data, size);
    const uint8_t flags = input.Byte();
    const uint32_t lineLength = input.Byte() % 100;
    std::string certificate = input.Long();
    std::string request = input.Rest();
    LONG policy = -1;
    if ((flags & kChecker2) != 0 && !request.empty()) {
        policy = static_cast<uint8_t>(request.back()) % 3;
        request.pop_back();
    }

    if ((flags & kCertificateText) == 0) {
        if ((flags & kResignCertificate) != 0)
            certificate = ResignCertificate(certificate, *ca);
        certificate = AsText(certificate, lineLength, false, false);
    }
    bool ownKey = false;
    if ((flags & kResignRequest) != 0)
        request = ResignRequest(request, *holder, ownKey);
    const CBstr requestText = CBstr::Narrow(AsText(request, 64, (flags & kArmour) != 0, false));
    const CBstr certificateText = CBstr::Narrow(certificate);
    const VARIANT_BOOL verify = (flags & kVerify) != 0 ? VARIANT_TRUE : VARIANT_FALSE;

    const auto run = [&](IPkcs10Checker* checker, IPkcs10Checker2* two) {
        SAnswers answers;
        auto renew = [&]() {
            const DATE untouched = -12345.5;
            DATE expiry = untouched;
            auto result = static_cast<EPkcs10CheckResult>(-1);
            Check(checker->CheckRenew(requestText.Get(), certificateText.Get(), &expiry, verify,
                                      &result) == S_OK,
                  "CheckRenew returns S_OK");
            Check(result >= chkOK && result <= chkInvalidCert, "CheckRenew gives a known code");
            if (result == chkOK)
                Check(std::isfinite(expiry) && expiry != untouched, "chkOK writes the expiry");
            else
                Check(expiry == untouched, "Expiry untouched on failure");
            CheckRefusal(two, result == chkOK);
            answers.expiry = result == chkOK ? expiry : 0.0;
            return result;
        };

        answers.withoutCa = renew();
        Check(answers.withoutCa == chkInvalidCert || IsRequestCode(answers.withoutCa),
              "no certificate passes without a CA");

        const CBstr caBstr = CBstr::Narrow(caText);
        const HRESULT caHr = checker->AddCaCert(caBstr.Get());
        CheckRefusal(two, caHr == S_OK);
        Check(caHr == S_OK, "the test CA is accepted");
        if ((flags & kAddAsCa) != 0) {
            answers.asCa = checker->AddCaCert(certificateText.Get());
            Check(answers.asCa == S_OK || answers.asCa == E_INVALIDARG,
                  "AddCaCert answers S_OK or E_INVALIDARG");
            CheckRefusal(two, answers.asCa == S_OK);
        }
        answers.result = renew();
        Trace("CheckRenew without CA: %d, with: %d (request with own key: %d)", answers.withoutCa,
              answers.result, ownKey);
        if (IsRequestCode(answers.withoutCa))
            Check(answers.result == answers.withoutCa,
                  "the request is judged before the certificate");
        Check(renew() == answers.result, "CheckRenew is repeatable");
        return answers;
    };

    IPkcs10Checker* checker = CreateObject<IPkcs10Checker>(CLSID_Pkcs10Checker, IID_IPkcs10Checker);
    const SAnswers answers = run(checker, nullptr);
    checker->Release();
    if (policy >= 0) {
        IPkcs10Checker2* two =
            CreateObject<IPkcs10Checker2>(CLSID_Pkcs10Checker2, IID_IPkcs10Checker2);
        Check(two->put_AlgorithmPolicy(policy) == S_OK, "a policy is taken");
        const SAnswers answers2 = run(two, two);
        Trace("Pkcs10Checker2 under policy %d: without CA %d, with %d", int(policy),
              answers2.withoutCa, answers2.result);
        if (policy == 0) // classic
            Check(answers2 == answers, "under classic Pkcs10Checker2 answers as Pkcs10Checker");
        two->Release();
    }
    DropErrorRecord();
    return 0;
}
