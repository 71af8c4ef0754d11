// The --policy option and Pkcs10Checker2: see checker_policy.h.
#include "checker_policy.h"

namespace velmora_cli {

namespace {

// True only when prefix occurs at position 0: rfind starting at 0 can match nowhere else.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

Policy ReadPolicy(const ParsedArgs& args)
{
    // With no --policy the word is "modern". The loop compares it with the names PolicyName gives,
    // so the accepted words and the printed names cannot differ.
    const std::string word = args.Get("policy", "modern");
    for (Policy p : {Policy::classic, Policy::modern, Policy::strict})
        if (word == PolicyName(p))
            return p;
    throw UsageError("--policy takes classic, modern or strict, not \"" + word + "\"");
}

const char* PolicyName(Policy policy)
{
    // Policy::strict leaves the switch and reaches the final return, so every value other than
    // classic and modern is named "strict".
    switch (policy) {
    case Policy::classic: return "classic";
    case Policy::modern: return "modern";
    case Policy::strict: break;
    }
    return "strict";
}

ComPtr<vm::IPkcs10Checker2> CreateChecker(Policy policy)
{
    // The error record is cleared before the put so that a record read by Check can only come from
    // this call. The policy goes to the object as its underlying number: classic 0, modern 1,
    // strict 2.
    auto checker = Create<vm::IPkcs10Checker2>(vm::CLSID_Pkcs10Checker2, vm::IID_IPkcs10Checker2);
    ClearErrorRecord();
    Check(checker->put_AlgorithmPolicy(static_cast<vm::LONG>(policy)), "AlgorithmPolicy");
    return checker;
}

std::string LastRefusal(vm::IPkcs10Checker2* checker)
{
    Bstr text;
    // A failing get is treated like having no refusal, so callers cannot tell the two apart.
    if (FAILED(checker->get_LastRefusal(text.Out())))
        return {};
    return text.Text();
}

RefusedSignature ReadSignatureRefusal(const std::string& refusal)
{
    RefusedSignature r;
    // An algorithm refusal is a text that begins "signature algorithm " and also says " is not
    // accepted" or " carries parameters ", or one that begins with the RSASSA-PSS parameters
    // wording.
    r.algorithm =
        (StartsWith(refusal, "signature algorithm ") &&
         (Contains(refusal, " is not accepted") || Contains(refusal, " carries parameters "))) ||
        StartsWith(refusal, "the RSASSA-PSS parameters are not accepted");
    // The key is recognised by any of these fragments anywhere in the text. A text can match both
    // this test and the algorithm test.
    r.key = Contains(refusal, "RSA key of ") || Contains(refusal, " keys are not accepted") ||
        Contains(refusal, "EC key ") || Contains(refusal, "the RSA-PSS key's parameters") ||
        Contains(refusal, " needs an RSA key") || Contains(refusal, " needs an EC key") ||
        Contains(refusal, "an RSA-PSS key verifies") ||
        Contains(refusal, "those the RSA-PSS key requires");
    return r;
}

void UseRefusal(int result, const std::string& refusal, Diagnosis& d)
{
    // The other results do not depend on the policy: the command's own
    // reasons are the object's, one per line.
    if ((result != 4 && result != 17) || refusal.empty())
        return;
    // The diagnosis's own reasons are dropped, and the object's refusal becomes the only one.
    d.reasons.assign(1, refusal);
    if (result != 4)
        return;
    // The algorithm test is checked before the key test. For a key refusal, only text that begins
    // "RSA key of " counts as a size rule; "EC key " or " needs an RSA key" give keyType. A text
    // matching neither gives the general rule "signature".
    const RefusedSignature r = ReadSignatureRefusal(refusal);
    if (r.algorithm)
        d.rule = "signatureAlgorithm";
    else if (r.key)
        d.rule = StartsWith(refusal, "RSA key of ") ? "keySize" : "keyType";
    else
        d.rule = "signature";
}

} // namespace velmora_cli
