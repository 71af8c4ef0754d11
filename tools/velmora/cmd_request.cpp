// Request checks: check-enroll, check-renew, common-name (Pkcs10Checker).
#include "checker_policy.h"
#include "com.h"
#include "command.h"
#include "diagnosis.h"
#include "input_files.h"
#include "result_codes.h"
#include "system.h"
#include "variant_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace velmora_cli {

namespace {

// The request text handed to the checker: the file converted to Base64, or
// with --as-is the file's text unchanged (the checker itself accepts Base64
// with or without the NEW CERTIFICATE REQUEST armour lines).
std::string RequestText(const ParsedArgs& args)
{
    // Required throws UsageError when --request is missing. Without --as-is the content is
    // converted to bare Base64 by ToBareBase64.
    std::string content = ReadFileOrStdin(args.Required("request"));
    if (args.Has("as-is"))
        return content;
    return ToBareBase64(content, "the request");
}

// Same as RequestText, but for a given path. what names the input for ToBareBase64, for example
// "CA certificate ca.pem".
std::string CertificateText(const std::string& path, const ParsedArgs& args,
                            const std::string& what)
{
    std::string content = ReadFileOrStdin(path);
    if (args.Has("as-is"))
        return content;
    return ToBareBase64(content, what);
}

// Prints the result code in every mode; JSON also gets name, meaning and passed. A code that
// FindCheckResult does not know gets null name and meaning. Any result but chkOK returns
// kExitRefused.
int ReportCheck(vm::EPkcs10CheckResult result, Output& out)
{
    const CheckResultInfo* info = FindCheckResult(result);
    out.Field("result", "result", DescribeCheckResult(result), Json::Integer(result));
    if (out.IsJson()) {
        out.Root().Set("name", info ? Json::String(info->name) : Json::Null());
        out.Root().Set("meaning", info ? Json::String(info->meaning) : Json::Null());
        out.Root().Set("passed", Json::Bool(result == vm::chkOK));
    }
    return result == vm::chkOK ? kExitOk : kExitRefused;
}

// Links a command-line option to the label used for it in messages.
struct Expected {
    const char* option;
    const char* label;
};
// In the order of CheckEnroll's parameters after the request.
constexpr Expected kExpected[] = {
    {"user-id", "user identifier"},
    {"common-name", "common name"},
    {"organization", "organisation"},
    {"org-unit", "organisational unit"},
    {"locality", "locality"},
    {"email", "e-mail address"},
    {"country", "country"},
    {"legal-subject-id", "legal-subject identifier"},
    {"personal-id", "personal identifier"},
    {"transaction-limit", "transaction limit"},
};

// Takes no positional words. The ten expected values go to CheckEnroll in kExpected order, and an
// option not given is passed as an empty string. The result is printed first, then the diagnosis;
// the exit status comes only from the result.
int RunCheckEnroll(const ParsedArgs& args, Output& out)
{
    if (!args.Positional().empty())
        throw UsageError("unexpected word: " + args.Positional()[0]);
    const std::string text = RequestText(args);
    Bstr request(text);
    std::string expected[10];
    bool given[10] = {};
    Bstr values[10];
    for (std::size_t i = 0; i < 10; ++i)
        values[i] = Bstr(args.Get(kExpected[i].option));
    for (std::size_t slot = 0; slot < 10; ++slot) {
        given[slot] = args.Has(kValueSlots[slot].option);
        expected[slot] = args.Get(kValueSlots[slot].option);
    }
    // --no-verify becomes the VerifySignature argument. The same flag tells AnalyseRequest whether
    // the signature counts.
    const vm::VARIANT_BOOL verify = args.Has("no-verify") ? VARIANT_FALSE : VARIANT_TRUE;

    // The policy word is read before the checker is created, so an unknown word is a usage error
    // and no object is made.
    const Policy policy = ReadPolicy(args);
    auto checker = CreateChecker(policy);
    vm::EPkcs10CheckResult result = vm::chkOK;
    ClearErrorRecord();
    Check(checker->CheckEnroll(request.Get(), values[0].Get(), values[1].Get(), values[2].Get(),
                               values[3].Get(), values[4].Get(), values[5].Get(), values[6].Get(),
                               values[7].Get(), values[8].Get(), values[9].Get(), verify, &result),
          "CheckEnroll");
    if (verify == VARIANT_FALSE)
        out.Note("(self-signature not verified: --no-verify)");
    const int code = ReportCheck(result, out);
    // The command's own reading of the request explains the result under every policy. Only after
    // that may UseRefusal replace the reasons.
    Diagnosis d =
        ExplainEnroll(result, AnalyseRequest(text, verify != VARIANT_FALSE), expected, given);
    // Under modern and strict, for bad-signature and invalid-certificate results, the object's
    // refusal becomes the reason.
    if (policy != Policy::classic)
        UseRefusal(result, LastRefusal(checker.Get()), d);
    ReportDiagnosis(d, out);
    return code;
}

// The expiry the object reports is local wall-clock time without an offset,
// converted from UTC with the time-zone bias in force now (not the one in
// force at the expiry). Printed as ISO 8601 with that offset, and in UTC.
void ReportExpiry(vm::DATE expiry, Output& out)
{
    // If the text does not parse as six numbers, or the UTC conversion fails, the local text is
    // printed unchanged and expiryUtc is null in JSON.
    const std::string local = FormatDate(expiry); // "YYYY-MM-DD HH:MM:SS"
    std::tm fields{};
    std::string withOffset = local, utc;
    if (std::sscanf(local.c_str(), "%d-%d-%d %d:%d:%d", &fields.tm_year, &fields.tm_mon,
                    &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec) == 6) {
        // std::tm counts years from 1900 and months from 0.
        fields.tm_year -= 1900;
        fields.tm_mon -= 1;
        const int offset = LocalOffsetMinutesNow();
        // UtcInstant reads the wall-clock fields as if they were UTC, so subtracting the offset
        // gives the real instant. For example, 12:00:00 with an offset of +60 minutes gives
        // 11:00:00Z.
        const std::time_t instant = UtcInstant(fields) - static_cast<std::time_t>(offset) * 60;
        std::tm utcTm{};
        if (UtcFields(instant, utcTm)) {
            char buf[64];
            std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &fields);
            char zone[16];
            // The offset is printed as a sign and hours:minutes. For example, -330 minutes gives
            // "-05:30": 330 / 60 = 5 and 330 % 60 = 30.
            std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+',
                          std::abs(offset) / 60, std::abs(offset) % 60);
            withOffset = std::string(buf) + zone;
            std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utcTm);
            utc = buf;
        }
    }
    out.Field("expiry", "expiry", utc.empty() ? withOffset : withOffset + " (UTC " + utc + ")",
              Json::String(withOffset));
    if (out.IsJson()) {
        out.Root().Set("expiryUtc", utc.empty() ? Json::Null() : Json::String(utc));
        // The raw DATE value is kept in JSON beside the two texts.
        out.Root().Set("expiryDate", Json::Number(expiry));
    }
}

// Takes no positional words. cas, caInfo and caNames are parallel: index i of each describes the
// same --ca file. Every CA is added before CheckRenew is called, and a refused CA throws before
// any check runs.
int RunCheckRenew(const ParsedArgs& args, Output& out)
{
    if (!args.Positional().empty())
        throw UsageError("unexpected word: " + args.Positional()[0]);
    const std::string requestText = RequestText(args);
    Bstr request(requestText);
    const std::string oldCertText =
        CertificateText(args.Required("old-cert"), args, "the old certificate");
    Bstr oldCert(oldCertText);
    std::vector<Bstr> cas;
    std::vector<SignedObjectInfo> caInfo;
    // All returns every --ca value in the order given, which is also the order they are added to
    // the checker.
    const std::vector<std::string>& caNames = args.All("ca");
    for (const auto& path : caNames) {
        const std::string text = CertificateText(path, args, "CA certificate " + path);
        cas.emplace_back(text);
        caInfo.push_back(AnalyseCertificate(text));
    }
    // The note is only a warning; the check still runs.
    if (cas.empty())
        out.Note("(no --ca given: every renewal is refused with chkInvalidCert)");
    const vm::VARIANT_BOOL verify = args.Has("no-verify") ? VARIANT_FALSE : VARIANT_TRUE;

    const Policy policy = ReadPolicy(args);
    auto checker = CreateChecker(policy);
    Json warnings = Json::Array();
    bool anyWarning = false;
    for (std::size_t index = 0; index < cas.size(); ++index) {
        ClearErrorRecord();
        const vm::HRESULT hr = checker->AddCaCert(cas[index].Get());
        if (FAILED(hr)) {
            Failure f = TakeFailure(hr);
            // The reason for a refused CA comes from the command's own reading under classic, and
            // from the object's LastRefusal otherwise.
            f.reason = policy == Policy::classic ? ExplainAddCa(caInfo[index])
                                                 : LastRefusal(checker.Get());
            throw CallFailed("AddCaCert(" + caNames[index] + ")", std::move(f));
        }
        // Accepted, but a key the checker cannot use never verifies anything
        // (the other policies refuse such a certificate).
        const std::string problem =
            policy == Policy::classic ? CaProblem(caInfo[index]) : std::string();
        if (!problem.empty()) {
            const std::string warning = "CA certificate " + caNames[index] + ": " + problem;
            out.Note("warning: " + warning);
            warnings.Push(Json::String(warning));
            anyWarning = true;
        }
    }
    // "warnings" appears in JSON only when at least one CA drew a warning.
    if (out.IsJson() && anyWarning)
        out.Root().Set("warnings", warnings);
    vm::DATE expiry = 0;
    vm::EPkcs10CheckResult result = vm::chkOK;
    ClearErrorRecord();
    Check(checker->CheckRenew(request.Get(), oldCert.Get(), &expiry, verify, &result),
          "CheckRenew");
    int code = ReportCheck(result, out);
    // The expiry is reported only for chkOK. On any other result, the value CheckRenew left there
    // is not printed.
    if (result == vm::chkOK)
        ReportExpiry(expiry, out);
    // The old certificate is analysed on every path, so the diagnosis can explain chkInvalidCert
    // or a difference in values.
    const SignedObjectInfo oldInfo = AnalyseCertificate(oldCertText);
    Diagnosis d = ExplainRenew(result, AnalyseRequest(requestText, verify != VARIANT_FALSE),
                               oldInfo, caInfo, caNames);
    if (policy != Policy::classic)
        UseRefusal(result, LastRefusal(checker.Get()), d);
    ReportDiagnosis(d, out);
    return code;
}

// Uses the first checker class, which has no policy, so --policy is not among this command's
// options.
int RunCommonName(const ParsedArgs& args, Output& out)
{
    if (!args.Positional().empty())
        throw UsageError("unexpected word: " + args.Positional()[0]);
    Bstr request(RequestText(args));
    auto checker = Create<vm::IPkcs10Checker>(vm::CLSID_Pkcs10Checker, vm::IID_IPkcs10Checker);
    Bstr name;
    ClearErrorRecord();
    // A request that fails the checks makes ExtractCommonName fail, and Check turns that into an
    // error instead of a field.
    Check(checker->ExtractCommonName(request.Get(), name.Out()), "ExtractCommonName");
    out.Field("commonName", "common name", name.Text());
    return kExitOk;
}

// The ten expected-value options follow the fixed options, each taking one value and not
// repeatable.
std::vector<OptionSpec> EnrollOptions()
{
    std::vector<OptionSpec> specs = {
        {"request"}, {"no-verify", false}, {"as-is", false}, PolicyOptionSpec()};
    for (const auto& e : kExpected)
        specs.push_back({e.option});
    return specs;
}

} // namespace

// The option list is built once by EnrollOptions when this object is initialised.
const Command kCheckEnroll = {
    "check-enroll",
    "check a request for enrolment against the ten expected values",
    "Usage: velmora check-enroll --request FILE [--common-name V] [--org-unit V]\n"
    "           [--organization V] [--locality V] [--email V] [--country V] [--user-id V]\n"
    "           [--legal-subject-id V] [--personal-id V] [--transaction-limit V]\n"
    "           [--policy classic|modern|strict] [--no-verify] [--as-is] [--json]\n"
    "\n"
    "Decodes the PKCS#10 request, verifies its self-signature, reads the six subject\n"
    "attributes and the four custom attributes (LumenUserID, legalSubjectID, personalID,\n"
    "transactionLimit) and compares them with the expected values, in the order common\n"
    "name, organisational unit, organisation, locality, e-mail, country, user id,\n"
    "legal-subject id, personal id, transaction limit. The first difference decides.\n"
    "A value not given is expected to be empty (absent from the request); \"velmora\n"
    "request show FILE\" prints the ten values a request carries.\n"
    "\n"
    "Accepted: the signatures of the algorithm policy (--policy); subject attributes CN,\n"
    "OU, O, L, emailAddress, C only; the custom attributes as \"key: value\" lines in a\n"
    "CPS qualifier of policy 1.3.6.1.5.5.7.1 in a certificatePolicies extension of the\n"
    "extensionRequest (see docs/requests.md).\n"
    "\n"
    "  --request FILE   the request as PEM, DER or Base64 (\"-\" reads standard input)\n"
    // clang-format off
    VELMORA_POLICY_HELP
    // clang-format on
    "  --no-verify      skip the self-signature check (VerifySignature false)\n"
    "  --as-is          hand the file's text to the checker unchanged; the checker itself\n"
    "                   takes only Base64, optionally inside the \"NEW CERTIFICATE REQUEST\"\n"
    "                   armour lines (no DER, no other PEM label)\n"
    "\n"
    "Prints the result code, e.g. \"chkInvalidO (7): organisation differs\", and for a\n"
    "refusal the rule that failed (\"reason: ...\"): the signature algorithm or key that\n"
    "is not accepted, the subject attribute or custom-attribute line, or for a difference\n"
    "the expected and the found value (\"expected: ...\", \"found: ...\"; in JSON the\n"
    "member \"diagnosis\").\n"
    "Exit status: 0 passed, 1 refused (any code but chkOK), 2 usage, 3/4 failure.\n",
    EnrollOptions(),
    false,
    RunCheckEnroll,
};

// --ca is the only repeatable option. It takes a value, and each use adds one CA.
const Command kCheckRenew = {
    "check-renew",
    "check a renewal: request, old certificate, CA certificates",
    "Usage: velmora check-renew --request FILE --old-cert FILE --ca FILE [--ca FILE...]\n"
    "           [--policy classic|modern|strict] [--no-verify] [--as-is] [--json]\n"
    "\n"
    "Registers each CA certificate (AddCaCert), then checks that the old certificate was\n"
    "signed by one of them, that the request repeats its ten values exactly and carries\n"
    "the same public key (CheckRenew). On success prints the old certificate's expiry in\n"
    "ISO 8601 with the local offset, and in UTC.\n"
    "\n"
    "Accepted: the request and the old certificate signed as the algorithm policy\n"
    "(--policy) allows. Under modern and strict a CA certificate whose key the policy\n"
    "cannot use is refused (exit status 3); under classic it is registered but can never\n"
    "verify anything (a key other than RSA of at most 2048 bits): the command warns.\n"
    "\n"
    "  --request FILE   the renewal request as PEM, DER or Base64\n"
    // clang-format off
    VELMORA_POLICY_HELP
    // clang-format on
    "  --old-cert FILE  the certificate being renewed, as PEM, DER or Base64\n"
    "  --ca FILE        an issuing CA certificate (repeat for several), PEM, DER or Base64\n"
    "  --no-verify      skip the request's self-signature check\n"
    "  --as-is          hand the files' text unchanged; the checker itself takes\n"
    "                   certificates only as bare Base64 (PEM armour is refused:\n"
    "                   chkInvalidCert for the old certificate, E_INVALIDARG for a CA)\n"
    "\n"
    "For a refusal prints the rule that failed (\"reason: ...\"), as check-enroll does;\n"
    "for chkInvalidCert (17) what is wrong with the old certificate or the CAs.\n"
    "Exit status: 0 passed, 1 refused, 2 usage, 3 a CA certificate was refused, 4 failure.\n",
    {{"request"},
     {"old-cert"},
     {"ca", true, true},
     {"no-verify", false},
     {"as-is", false},
     PolicyOptionSpec()},
    false,
    RunCheckRenew,
};

// The only options are the request and --as-is; there is no policy or verification flag.
const Command kCommonName = {
    "common-name",
    "print the common name of a request",
    "Usage: velmora common-name --request FILE [--as-is] [--json]\n"
    "\n"
    "Prints the request's common name (ExtractCommonName). The request must pass the\n"
    "structural and subject checks (a common name and a user id present); its signature\n"
    "is not verified. Any other request fails with E_FAIL (exit status 3).\n"
    "\n"
    "  --request FILE   the request as PEM, DER or Base64 (\"-\" reads standard input)\n"
    "  --as-is          hand the file's text to the checker unchanged\n",
    {{"request"}, {"as-is", false}},
    false,
    RunCommonName,
};

} // namespace velmora_cli
