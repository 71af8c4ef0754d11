// Late binding, as a script host does it: members lists an object's members
// from its type description; call calls members by name through IDispatch.
#include "com.h"
#include "command.h"
#include "result_codes.h"
#include "variant_text.h"

#include <cctype>
#include <cstring>

#include <cstdio>

namespace velmora_cli {

namespace {

// The resolved class id is returned through clsid, and callers use it later. The note is for a
// plain name that ResolveClass did not find registered; a name starting with '{' is a class id and
// gets no note.
ComPtr<vm::IDispatch> CreateDispatch(const std::string& name, vm::CLSID& clsid, Output& out)
{
    bool registered = false;
    clsid = ResolveClass(name, &registered);
    if (!registered && !name.empty() && name.front() != '{') {
        out.Note("(" + name + " is not registered; using the library's own class " +
                 FormatGuid(clsid) +
                 ". Run 'velmora register' so that error records carry their source.)");
    }
    return Create<vm::IDispatch>(clsid, vm::IID_IDispatch);
}

// Asks for type description 0 with locale 0. The record is cleared first, so the failure that
// TakeFailure picks up belongs to this call.
ComPtr<vm::ITypeInfo> TypeInfoOf(vm::IDispatch* object)
{
    ComPtr<vm::ITypeInfo> info;
    ClearErrorRecord();
    vm::HRESULT hr = object->GetTypeInfo(0, 0, info.Out());
    if (FAILED(hr))
        throw CallFailed("GetTypeInfo", TakeFailure(hr), true);
    return info;
}

// Members are found by asking the type description for each DISPID in turn.
constexpr vm::DISPID kLastProbedDispid = 256;

// Takes exactly one positional word: the object. In text mode each member is printed as it is
// found; in JSON mode they are collected and set as "members" at the end.
int RunMembers(const ParsedArgs& args, Output& out)
{
    if (args.Positional().size() != 1)
        throw UsageError("give one object: a ProgID or a {CLSID}");
    vm::CLSID clsid{};
    auto object = CreateDispatch(args.Positional()[0], clsid, out);
    auto info = TypeInfoOf(object.Get());

    Bstr interfaceName, interfaceDoc;
    // Index -1 asks for the documentation of the type description itself rather than of a member.
    // The result is not checked.
    info->GetDocumentation(-1, interfaceName.Out(), interfaceDoc.Out(), nullptr, nullptr);
    out.Field("class", "class", FormatGuid(clsid));
    out.Field("interface", "interface", interfaceName.Text() + " (" + interfaceDoc.Text() + ")",
              Json::String(interfaceName.Text()));
    Json members = Json::Array();
    // Each DISPID from 1 to kLastProbedDispid is tried. An id the type description does not
    // document is skipped, so a member with a DISPID outside this range is not listed.
    for (vm::DISPID id = 1; id <= kLastProbedDispid; ++id) {
        Bstr name, doc;
        if (FAILED(info->GetDocumentation(id, name.Out(), doc.Out(), nullptr, nullptr)))
            continue;
        // GetNames writes at most 32 names. Every string it returns is freed in the loop below,
        // including names[0].
        vm::BSTR names[32] = {};
        vm::UINT count = 0;
        std::vector<std::string> params;
        if (SUCCEEDED(info->GetNames(id, names, 32, &count))) {
            for (vm::UINT i = 0; i < count; ++i) {
                // names[0] is the member's own name, so only the later entries are parameter
                // names. For example, a count of 3 gives the member and two parameters.
                if (i > 0)
                    params.push_back(ToUtf8(names[i]));
                vm::SysFreeString(names[i]);
            }
        }
        // Builds "Name(a, b)". The comma goes before every parameter except the first.
        std::string signature = name.Text() + "(";
        Json jsonParams = Json::Array();
        for (std::size_t i = 0; i < params.size(); ++i) {
            signature += (i ? ", " : "") + params[i];
            jsonParams.Push(Json::String(params[i]));
        }
        signature += ")";
        if (!out.IsJson()) {
            // Text columns: the DISPID right-aligned in three characters, then the signature
            // padded to 58.
            std::printf("  %3d  %-58s %s\n", static_cast<int>(id), signature.c_str(),
                        doc.Text().c_str());
        }
        members.Push(Json::Object()
                         .Set("dispid", Json::Integer(id))
                         .Set("name", Json::String(name.Text()))
                         .Set("parameters", jsonParams)
                         .Set("help", Json::String(doc.Text())));
    }
    if (out.IsJson())
        out.Root().Set("members", members);
    return kExitOk;
}

// One call of a sequence: MEMBER or MEMBER= followed by its arguments.
struct CallSpec {
    std::string member;
    bool put = false;
    std::vector<std::string> arguments;
};

// words[0] is the object, so scanning starts at 1. The first word of each call is its member; a
// trailing '=' marks a property put and is removed. "--then" closes the current call. For example,
// "OBJ Serial --then Name= x" gives {Serial} and {Name, put, [x]}.
std::vector<CallSpec> SplitCalls(const std::vector<std::string>& words)
{
    std::vector<CallSpec> calls;
    CallSpec current;
    bool haveMember = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--then") {
            // A "--then" first, or two in a row, leaves no member to close.
            if (!haveMember)
                throw UsageError("--then without a member before it");
            calls.push_back(std::move(current));
            current = CallSpec();
            haveMember = false;
            continue;
        }
        if (!haveMember) {
            current.member = words[i];
            if (!current.member.empty() && current.member.back() == '=') {
                current.put = true;
                current.member.pop_back();
            }
            if (current.member.empty())
                throw UsageError("empty member name");
            haveMember = true;
        } else {
            current.arguments.push_back(words[i]);
        }
    }
    // Words that end with "--then", or that name only the object, leave the last call without a
    // member.
    if (!haveMember)
        throw UsageError("missing the member to call");
    calls.push_back(std::move(current));
    // The argument count of each put is checked only after the whole split, so a usage error is
    // raised before any object is created.
    for (const auto& c : calls) {
        if (c.put && c.arguments.size() != 1) {
            throw UsageError("a property put (" + c.member + "=) takes exactly one value");
        }
    }
    return calls;
}

// CheckEnroll and CheckRenew of Pkcs10Checker and Pkcs10Checker2 return a
// check result: the command names it and tells a refusal by its exit
// status, as check-enroll does.
bool ReturnsCheckResult(const vm::CLSID& clsid, const std::string& member)
{
    // The raw class ids are compared byte by byte. Only the two checker classes qualify, whatever
    // the member is called.
    if (std::memcmp(&clsid, &vm::CLSID_Pkcs10Checker, sizeof clsid) != 0 &&
        std::memcmp(&clsid, &vm::CLSID_Pkcs10Checker2, sizeof clsid) != 0)
        return false;
    // The name is lower-cased so that "CheckEnroll", "checkenroll" and "CHECKRENEW" all count, as
    // the help text says member names are matched without regard to case.
    std::string lower;
    for (char c : member)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "checkenroll" || lower == "checkrenew";
}

// Resolves the member to a DISPID, builds the DISPPARAMS, calls Invoke and returns the call's JSON
// step. code is only ever set to kExitRefused, never reset, so one refused check anywhere in a
// sequence decides the exit status.
Json CallOne(vm::IDispatch* object, const CallSpec& call, bool checkResult, int& code, Output& out)
{
    // names points into wideName's buffer, so wideName must stay alive until GetIDsOfNames
    // returns.
    WideString wideName = ToUtf16(call.member);
    vm::OLECHAR* names[1] = {wideName.data()};
    vm::DISPID dispid = 0;
    ClearErrorRecord();
    vm::HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid);
    if (FAILED(hr)) {
        Failure f = TakeFailure(hr);
        // A failed lookup often has no error record, so a description naming the member is
        // supplied.
        if (f.description.empty())
            f.description = "the object has no member named '" + call.member + "'";
        throw CallFailed("GetIDsOfNames(" + call.member + ")", f);
    }

    // Values, and for by-reference arguments the variants that point at them;
    // rgvarg holds the arguments in reverse order.
    const std::size_t n = call.arguments.size();
    // values own the argument variants for the whole call. byRef records which arguments
    // ParseArgument marked with "ref:".
    std::vector<Variant> values(n);
    std::vector<bool> byRef(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        bool ref = false;
        ParseArgument(call.arguments[i], values[i].v, ref);
        byRef[i] = ref;
    }
    std::vector<vm::VARIANT> passed(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Arguments are stored back to front. With n = 3, argument 0 goes to passed[2] and
        // argument 2 to passed[0].
        vm::VARIANT& slot = passed[n - 1 - i];
        if (byRef[i]) {
            vm::VariantInit(&slot);
            // The slot points at values[i], so a value the callee writes back lands there and is
            // printed after the call. values must therefore not change size while passed is in
            // use.
            slot.vt = vm::VT_BYREF | vm::VT_VARIANT;
            slot.pvarVal = &values[i].v;
        } else {
            slot = values[i].v; // shallow: values[i] keeps ownership
        }
    }
    // A property put must name DISPID_PROPERTYPUT as its single named argument. Other calls pass
    // no named arguments.
    vm::DISPID putId = DISPID_PROPERTYPUT;
    vm::DISPPARAMS params{passed.data(), call.put ? &putId : nullptr, static_cast<vm::UINT>(n),
                          call.put ? 1u : 0u};
    // Method and property-get are requested together, so one word works whether the member is a
    // method or a readable property.
    const vm::WORD flags = call.put ? static_cast<vm::WORD>(DISPATCH_PROPERTYPUT)
                                    : static_cast<vm::WORD>(DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    Variant result;
    vm::EXCEPINFO exception{};
    vm::UINT argError = 0;
    ClearErrorRecord();
    hr = object->Invoke(dispid, IID_NULL, 0, flags, &params, &result.v, &exception, &argError);
    if (FAILED(hr)) {
        Failure f;
        f.invokeHr = hr;
        // With DISP_E_EXCEPTION the member's own error is in EXCEPINFO. Its scode becomes hr,
        // while invokeHr keeps Invoke's result.
        if (hr == DISP_E_EXCEPTION) {
            f.hr = exception.scode;
            f.hasRecord = exception.bstrDescription != nullptr || exception.bstrSource != nullptr;
            f.description = ToUtf8(exception.bstrDescription);
            f.source = ToUtf8(exception.bstrSource);
        } else {
            f.hr = hr;
            if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_OVERFLOW) {
                // argError indexes the reversed array, so n - argError gives the 1-based position
                // on the command line. With n = 3 and argError 0, that is argument 3.
                f.argumentIndex = static_cast<int>(n) - static_cast<int>(argError);
            }
        }
        // The EXCEPINFO strings are freed on every failure path, after their text has been
        // converted.
        vm::SysFreeString(exception.bstrDescription);
        vm::SysFreeString(exception.bstrSource);
        vm::SysFreeString(exception.bstrHelpFile);
        throw CallFailed("Invoke(" + call.member + (call.put ? "=" : "") + ")", f);
    }

    Json step = Json::Object()
                    .Set("member", Json::String(call.member))
                    .Set("dispid", Json::Integer(dispid));
    if (call.put) {
        step.Set("put", Json::Bool(true));
        // A put has exactly one argument (SplitCalls enforces this), so values[0] is the value
        // that was set.
        out.Note(call.member + " = " + VariantText(values[0].v));
    } else if (checkResult && result.v.vt == vm::VT_I4) {
        const int32_t value = result.v.lVal;
        const CheckResultInfo* info = FindCheckResult(value);
        step.Set("type", Json::String(VarTypeName(result.v.vt)))
            .Set("value", VariantJson(result.v));
        step.Set("name", info ? Json::String(info->name) : Json::Null());
        step.Set("meaning", info ? Json::String(info->meaning) : Json::Null());
        step.Set("passed", Json::Bool(value == vm::chkOK));
        if (!out.IsJson()) {
            std::printf("%s -> %s (%s)\n", call.member.c_str(), DescribeCheckResult(value).c_str(),
                        VarTypeName(result.v.vt).c_str());
        }
        if (value != vm::chkOK)
            code = kExitRefused;
    } else if (result.v.vt != vm::VT_EMPTY) {
        step.Set("type", Json::String(VarTypeName(result.v.vt)))
            .Set("value", VariantJson(result.v));
        if (!out.IsJson()) {
            std::printf("%s -> %s (%s)\n", call.member.c_str(), VariantText(result.v).c_str(),
                        VarTypeName(result.v.vt).c_str());
        }
    } else {
        out.Note(call.member + " -> done");
    }
    // By-reference arguments are reported after the call with their 1-based position, showing the
    // value the callee left in values[i].
    Json refs = Json::Array();
    for (std::size_t i = 0; i < n; ++i) {
        if (!byRef[i])
            continue;
        refs.Push(Json::Object()
                      .Set("argument", Json::Integer(static_cast<int64_t>(i + 1)))
                      .Set("type", Json::String(VarTypeName(values[i].v.vt)))
                      .Set("value", VariantJson(values[i].v)));
        if (!out.IsJson()) {
            std::printf("  argument %zu (by reference) -> %s (%s)\n", i + 1,
                        VariantText(values[i].v).c_str(), VarTypeName(values[i].v.vt).c_str());
        }
    }
    // A put never has "byReference" in its step, even when its argument was marked ref:.
    if (!call.put)
        step.Set("byReference", refs);
    return step;
}

// The calls are split before the object is created, so a usage error never creates an object. All
// calls go to the same object, in order.
int RunCall(const ParsedArgs& args, Output& out)
{
    const auto& words = args.Positional();
    if (words.empty())
        throw UsageError("give the object (a ProgID or a {CLSID}) and a member");
    std::vector<CallSpec> calls = SplitCalls(words);
    vm::CLSID clsid{};
    auto object = CreateDispatch(words[0], clsid, out);
    Json results = Json::Array();
    int code = kExitOk;
    for (const auto& call : calls) {
        results.Push(
            CallOne(object.Get(), call, ReturnsCheckResult(clsid, call.member), code, out));
        // The JSON root's "calls" is replaced after every call, so it always holds each step
        // completed so far.
        if (out.IsJson())
            out.Root().Set("calls", results);
    }
    return code;
}

} // namespace

// members takes no options of its own; its only word is the object.
const Command kMembers = {
    "members",
    "list an object's members from its type description",
    "Usage: velmora members OBJECT [--json]\n"
    "\n"
    "Creates the object (OBJECT is a ProgID such as Velmora.PukAdminHelper, or a class id\n"
    "in braces) and lists the members its type description names: DISPID, name,\n"
    "parameter names and help string.\n",
    {},
    true,
    RunMembers,
};

// call has no declared options. Its words are positional, and the caller passes "--then" along as
// a word.
const Command kCall = {
    "call",
    "call members by name through IDispatch, as a script host does",
    "Usage: velmora [--json] call OBJECT MEMBER [ARG...] [--then MEMBER [ARG...]]...\n"
    "\n"
    "Creates one object and calls its members in order through IDispatch (GetIDsOfNames,\n"
    "Invoke), passing typed arguments the way a script host does. OBJECT is a ProgID\n"
    "(Velmora.PukAdmin, Velmora.Pkcs10Checker, Velmora.Pkcs10Checker2,\n"
    "Velmora.PukAdminHelper, with or without .1) or a class id in braces. Member names\n"
    "are matched without regard to case.\n"
    "\n"
    "  MEMBER          a method call or property get\n"
    "  MEMBER=         a property put; takes exactly one value\n"
    "  --then          starts the next call on the same object\n"
    "\n"
    "Arguments (TYPE:VALUE; a word without a known prefix is a string):\n"
    "  str:TEXT  int:N  long:N  double:X  bool:true|false  date:YYYY-MM-DD[ HH:MM:SS]\n"
    "  null  empty  missing (an optional argument left out)\n"
    "  ref:...  passes the value by reference (a variable); its value after the call\n"
    "           is printed, as for the [in, out] Expiry of CheckRenew\n"
    "\n"
    "Examples:\n"
    "  velmora call Velmora.PukAdminHelper Generate int:8\n"
    "  velmora call Velmora.Pkcs10Checker AddCaCert \"$(cat ca.b64)\" \\\n"
    "      --then CheckRenew \"$(cat req.b64)\" \"$(cat old.b64)\" ref:date:1899-12-30\n"
    "  velmora call Velmora.PukAdmin DefaultCryptoLibrary= /path/module.so \\\n"
    "      --then OpenSession --then Serial\n"
    "\n"
    "CheckEnroll takes its arguments in the method's order: Pkcs10, UserId, CommonName,\n"
    "Organization, OrgUnit, Locality, Email, Country, LegalSubjectId, PersonalId,\n"
    "TransactionLimit, VerifySignature (it compares them in another order: common name,\n"
    "organisational unit, organisation, ...; see docs/result-codes.md). Its result and\n"
    "CheckRenew's print by name (\"CheckEnroll -> chkInvalidCN (6): common name differs\")\n"
    "and a refusal exits with status 1, as check-enroll does.\n"
    "\n"
    "A failing member prints its HRESULT, description and source as Invoke reports them\n"
    "(DISP_E_EXCEPTION); refused arguments print the DISP_E_* result and the argument.\n"
    "Note: arguments on the command line are visible to other users; use the task\n"
    "commands (card, puk-encode) for PINs and PUKs.\n"
    "Exit status: 0 done, 1 a CheckEnroll or CheckRenew refused, 2 usage, 3/4 failure.\n",
    {},
    true,
    RunCall,
};

} // namespace velmora_cli
