// request show, certificate show: what the checker reads from a file and
// which of its rules would refuse it.
#include "checker_policy.h"
#include "com.h"
#include "command.h"
#include "diagnosis.h"
#include "input_files.h"
#include "result_codes.h"

namespace velmora_cli {

namespace {

// Accepts only the form "<command> show FILE": for example, the words ["show", "a.pem"] pass. A
// first word other than "show" names the expected usage. A third word is reported by its text, so
// ["show", "a", "b"] gives "unexpected word: b".
std::string ShowFile(const ParsedArgs& args, const char* command, InputForm& form)
{
    const auto& words = args.Positional();
    if (words.empty() || words[0] != "show")
        throw UsageError(std::string("expected: velmora ") + command + " show FILE");
    if (words.size() != 2)
        throw UsageError(words.size() < 2 ? "show needs a FILE" : "unexpected word: " + words[2]);
    // form is handed over by pointer so the conversion can record which input form it found; both
    // callers print it as the first field.
    return ToBareBase64(ReadFileOrStdin(words[1]), std::string("the ") + command, &form);
}

// Prints the signature algorithm and the key with the acceptance verdicts the caller decides. The
// text line appends "(accepted)" or "(not accepted)", while JSON carries the same verdict as a
// boolean beside name/oid and type/bits/detail.
void ShowCommon(const SignedObjectInfo& info, bool signatureAccepted, bool keyAccepted, Output& out)
{
    out.Field("signatureAlgorithm", "signature algorithm",
              info.signatureAlgorithm + (signatureAccepted ? " (accepted)" : " (not accepted)"),
              Json::Object()
                  .Set("name", Json::String(info.signatureAlgorithm))
                  .Set("oid", Json::String(info.signatureOid))
                  .Set("accepted", Json::Bool(signatureAccepted)));
    // The detail is joined with ", " only when present: type T with detail D reads "T, D", and
    // type T alone reads "T".
    std::string key = info.key.type + (info.key.detail.empty() ? "" : ", " + info.key.detail);
    out.Field("key", "key", key + (keyAccepted ? " (accepted)" : " (not accepted)"),
              Json::Object()
                  .Set("type", Json::String(info.key.type))
                  .Set("bits", info.key.bits ? Json::Integer(info.key.bits) : Json::Null())
                  .Set("detail", Json::String(info.key.detail))
                  .Set("accepted", Json::Bool(keyAccepted)));
}

// Judges acceptance from the analysis alone: accepted exactly when its problem string is empty.
void ShowCommon(const SignedObjectInfo& info, Output& out)
{
    ShowCommon(info, info.signatureProblem.empty(), info.key.problem.empty(), out);
}

// Relies on kValueSlots and info.values having at least ten entries each. In text mode each value
// is printed at once with printf, after the Field lines already written. In JSON mode the values
// gather under "values".
void ShowValues(const SignedObjectInfo& info, Output& out)
{
    Json values = Json::Object();
    for (std::size_t i = 0; i < 10; ++i) {
        if (!out.IsJson())
            std::printf("%s: %s\n", kValueSlots[i].label, QuoteValue(info.values[i]).c_str());
        values.Set(kValueSlots[i].key, Json::String(info.values[i]));
    }
    if (out.IsJson())
        out.Root().Set("values", values);
}

// Each failure becomes a "fails: ..." note, which appears in text mode only, and a JSON array
// entry. With no failures the text says "fails: nothing", and JSON still gets an empty "failures"
// array.
void ShowFailures(const std::vector<std::string>& failures, Output& out)
{
    Json list = Json::Array();
    for (const auto& f : failures) {
        out.Note("fails: " + f);
        list.Push(Json::String(f));
    }
    if (failures.empty())
        out.Note("fails: nothing");
    if (out.IsJson())
        out.Root().Set("failures", list);
}

// Runs the real checker's CheckEnroll on the values the analysis read, then lists failures from
// the analysis or the checker depending on the policy. The exit code follows only the checker's
// result.
int RunRequest(const ParsedArgs& args, Output& out)
{
    const Policy policy = ReadPolicy(args);
    InputForm form = InputForm::pem;
    const std::string text = ShowFile(args, "request", form);
    out.Field("form", "form", InputFormName(form));
    const SignedObjectInfo info = AnalyseRequest(text);

    // The checker's own verdict: CheckEnroll with the values just read.
    Bstr request(text);
    Bstr values[10];
    // Maps CheckEnroll's argument i to an index in info.values: argument 0 gets info.values[6],
    // argument 1 gets info.values[0], and argument 3 gets info.values[1].
    static const int kArgumentSlot[10] = {6, 0, 2, 1, 3,
                                          4, 5, 7, 8, 9}; // CheckEnroll's parameter order
    for (std::size_t i = 0; i < 10; ++i)
        values[i] = Bstr(info.values[kArgumentSlot[i]]);
    auto checker = CreateChecker(policy);
    vm::EPkcs10CheckResult result = vm::chkOK;
    // Cleared first so that any error record read after CheckEnroll belongs to this call. Check
    // throws on a failing HRESULT, whereas a refusal arrives in result.
    ClearErrorRecord();
    Check(checker->CheckEnroll(request.Get(), values[0].Get(), values[1].Get(), values[2].Get(),
                               values[3].Get(), values[4].Get(), values[5].Get(), values[6].Get(),
                               values[7].Get(), values[8].Get(), values[9].Get(), VARIANT_TRUE,
                               &result),
          "CheckEnroll");

    std::vector<std::string> failures;
    // An undecodable request shows nothing but the decode problem, yet the checker's own result is
    // still printed and decides the exit code.
    if (!info.decoded) {
        failures.push_back(info.decodeProblem);
    } else if (policy == Policy::classic) {
        ShowCommon(info, out);
        // JSON gets null rather than false when the signature was not checked, so "not checked"
        // stays distinct from "does not verify".
        const char* signature = !info.signatureChecked
            ? "not checked (algorithm or key not accepted)"
            : info.signatureVerifies ? "verifies"
                                     : "does not verify";
        out.Field("signature", "signature", signature,
                  info.signatureChecked ? Json::Bool(info.signatureVerifies) : Json::Null());
        ShowValues(info, out);
        if (!info.signatureProblem.empty())
            failures.push_back(info.signatureProblem);
        if (!info.key.problem.empty())
            failures.push_back(info.key.problem);
        if (info.signatureChecked && !info.signatureVerifies)
            failures.push_back("the signature does not verify");
    } else {
        // The signature rules are the policy's: the object's refusal says
        // which of them failed, in its words.
        const bool refused = result == vm::chkBadSignature;
        const std::string refusal = refused ? LastRefusal(checker.Get()) : std::string();
        const RefusedSignature why = ReadSignatureRefusal(refusal);
        ShowCommon(info, !why.algorithm, !why.key, out);
        // When the refusal names the algorithm or the key, the verdict is "not checked", yet the
        // refusal still goes into the failures.
        const bool checked = !why.algorithm && !why.key;
        const char* signature = !checked ? "not checked (algorithm or key not accepted)"
            : refused                    ? "does not verify"
                                         : "verifies";
        out.Field("signature", "signature", signature,
                  checked ? Json::Bool(!refused) : Json::Null());
        ShowValues(info, out);
        // Falls back to a fixed sentence when the object left no refusal text.
        if (refused)
            failures.push_back(refusal.empty() ? "the signature is not accepted" : refusal);
    }
    // The analysis notes count as failures only when the values could not be read. Hints are
    // narration in text mode, and JSON gets "hints" only when there is at least one.
    if (info.decoded) {
        if (!info.valuesRead) {
            failures.push_back(info.valuesProblem);
            for (const auto& n : info.notes)
                failures.push_back(n);
        }
        Json hints = Json::Array();
        for (const auto& h : info.hints) {
            out.Note("note: " + h);
            hints.Push(Json::String(h));
        }
        if (out.IsJson() && !info.hints.empty())
            out.Root().Set("hints", hints);
    }
    ShowFailures(failures, out);
    // Printed last: the checker's description together with its numeric result code.
    out.Field("checkerResult", "checker, with these values", DescribeCheckResult(result),
              Json::Integer(result));
    // A failure listed above does not change the exit status when the checker itself returned
    // chkOK.
    return result == vm::chkOK ? kExitOk : kExitRefused;
}

// No checker object is created here. Failures are worded by use: as the old certificate of a
// renewal, as a CA certificate, and for puk-encode. The exit status is 1 only when the input is
// not a certificate.
int RunCertificate(const ParsedArgs& args, Output& out)
{
    InputForm form = InputForm::pem;
    const std::string text = ShowFile(args, "certificate", form);
    out.Field("form", "form", InputFormName(form));
    const SignedObjectInfo info = AnalyseCertificate(text);
    std::vector<std::string> failures;
    if (!info.decoded) {
        failures.push_back(info.decodeProblem);
        ShowFailures(failures, out);
        return kExitRefused;
    }
    ShowCommon(info, out);
    out.Field("notAfter", "not after", info.notAfter);
    ShowValues(info, out);
    if (!info.signatureProblem.empty())
        failures.push_back("as an old certificate: " + info.signatureProblem);
    if (!info.valuesRead) {
        failures.push_back("as an old certificate: " + info.valuesProblem);
        for (const auto& n : info.notes)
            failures.push_back("as an old certificate: " + n);
    }
    // One key problem yields two failures: the CA wording comes from CaProblem, and the puk-encode
    // wording repeats the key problem.
    if (!info.key.problem.empty()) {
        failures.push_back("as a CA certificate: " + CaProblem(info));
        failures.push_back("for puk-encode: " + info.key.problem);
    }
    Json signedBy = Json::Array();
    bool anyCa = false, verified = false;
    // Every --ca occurrence is read and analysed; the certificate counts as verified when any one
    // of them verifies it.
    for (const auto& path : args.All("ca")) {
        const SignedObjectInfo ca =
            AnalyseCertificate(ToBareBase64(ReadFileOrStdin(path), "CA certificate " + path));
        anyCa = true;
        const bool ok = CaVerifies(info, ca);
        verified = verified || ok;
        out.Note("signed by " + path + ": " + (ok ? "yes" : "no"));
        signedBy.Push(Json::Object().Set("ca", Json::String(path)).Set("verifies", Json::Bool(ok)));
    }
    // Without --ca no signature test runs, so this failure appears only when at least one CA was
    // given and none verified.
    if (anyCa && !verified)
        failures.push_back("as an old certificate: no given CA certificate verifies its signature");
    if (out.IsJson() && anyCa)
        out.Root().Set("signedBy", signedBy);
    ShowFailures(failures, out);
    // Returns success even when failures were listed; showing them is the result.
    return kExitOk;
}

} // namespace

// Registered under "request"; ShowFile then requires "show" as the first positional word.
const Command kRequestShow = {
    "request",
    "show what the checker reads from a request and which rules refuse it",
    "Usage: velmora request show FILE [--policy classic|modern|strict] [--json]\n"
    "\n"
    "Prints what the checker reads from the request: the signature algorithm, the key\n"
    "type and size, whether the self-signature verifies, the six subject values (common\n"
    "name, organisational unit, organisation, locality, e-mail, country) and the four\n"
    "custom attributes (LumenUserID, legalSubjectID, personalID, transactionLimit), then\n"
    "every rule the request fails (\"fails: ...\") and the checker's own result for\n"
    "CheckEnroll with exactly these values.\n"
    "\n"
    "Accepted: the signatures and keys of the algorithm policy (--policy); subject\n"
    "attributes CN, OU, O, L, emailAddress, C only. See docs/requests.md for making such\n"
    "a request.\n"
    "\n"
    "  FILE             the request as PEM, DER or Base64 (\"-\" reads standard input)\n"
    // clang-format off
    VELMORA_POLICY_HELP
    // clang-format on
    "\n"
    "Exit status: 0 the checker accepts it, 1 a rule refuses it, 2 usage, 3/4 failure.\n",
    {PolicyOptionSpec()},
    false,
    RunRequest,
};

// --ca may be given several times, and args.All("ca") in RunCertificate reads every occurrence.
const Command kCertificateShow = {
    "certificate",
    "show what the checker reads from a certificate and which rules refuse it",
    "Usage: velmora certificate show FILE [--ca FILE...] [--json]\n"
    "\n"
    "Prints what the checker reads from the certificate: signature algorithm, key type\n"
    "and size, expiry (not after, as written) and the ten values, then every rule it\n"
    "fails as an old certificate of a renewal (check-renew), as a CA certificate (--ca)\n"
    "and for puk-encode. With --ca, also whether each CA certificate's key verifies its\n"
    "signature, as check-renew tests it.\n"
    "\n"
    "  FILE      the certificate as PEM, DER or Base64\n"
    "  --ca FILE a CA certificate to test the signature with (repeatable)\n"
    "\n"
    "Exit status: 0 shown, 1 not a certificate, 2 usage.\n",
    {{"ca", true, true}},
    false,
    RunCertificate,
};

} // namespace velmora_cli
