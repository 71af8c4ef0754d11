// The velmora command: a host of the Velmora library built on its public
// binary interface only (include/velmora/, libvelmora.so).
#include "com.h"
#include "command.h"
#include "quillet/version.h"
#include "result_codes.h"
#include "system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#ifndef VELMORA_VERSION
// Builds that define no version report "unknown" in the --version output.
#define VELMORA_VERSION "unknown"
#endif

namespace velmora_cli {

// In JSON mode, value is stored under key on the root object, and label and text are unused. In
// text mode, the line is printed at once as "label: text" and value is discarded.
void Output::Field(const std::string& key, const std::string& label, const std::string& text,
                   Json value)
{
    if (json_) {
        root_.Set(key, std::move(value));
    } else {
        std::printf("%s: %s\n", label.c_str(), text.c_str());
    }
}

void Output::Note(const std::string& text) const
{
    // Notes appear only in text mode; JSON output leaves them out.
    if (!json_)
        std::printf("%s\n", text.c_str());
}

const std::vector<Command>& Commands()
{
    // A function-local static built on the first call. This order is the order of the help
    // overview, and FindCommand returns the first entry whose name matches.
    static const std::vector<Command> commands = {
        kCheckEnroll, kCheckRenew,  kCommonName, kRequestShow, kCertificateShow,
        kPukCompute,  kPukGenerate, kPukEncode,  kCard,        kMembers,
        kCall,        kRegister,    kUnregister,
    };
    return commands;
}

namespace {

void PrintOverview(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: velmora [--json] [--registry FILE] COMMAND [OPTIONS]\n"
                 "       velmora COMMAND --help\n"
                 "\n"
                 "Checks certificate requests, provisions and administers smart-card PUKs, and\n"
                 "calls the Velmora objects the way a host does, through libvelmora.so.\n"
                 "\n"
                 "Commands:\n");
    for (const auto& c : Commands())
        std::fprintf(to, "  %-14s %s\n", c.name, c.summary);
    std::fprintf(
        to,
        "\n"
        "Options for every command:\n"
        "  --json         print one JSON object instead of text\n"
        "  --help         the command's own help\n"
        "  --version      the command's version and the cryptographic library's\n"
        "  --registry FILE  use this registry file (as VELMORA_REGISTRY does); give it\n"
        "                 before the command\n"
        "\n"
        "Exit status:\n"
        "  0  done (a check passed)\n"
        "  1  a check ran and refused the request\n"
        "  2  usage error: bad options, unreadable or malformed input file\n"
        "  3  the object reported a failure (its HRESULT and error record are printed)\n"
        "  4  the library could not be used (class not available, out of memory, ...)\n"
        "\n"
        "File inputs take PEM, DER or Base64; the objects themselves are stricter (see\n"
        "each command's help and docs/command-reference.md).\n"
        "\n"
        "The checker accepts requests signed with md2, md4, md5 or sha1 with RSA by an RSA\n"
        "key of 512 to 2048 bits (not SHA-2, RSA-PSS, EC or larger keys); docs/requests.md\n"
        "shows how to make one with OpenSSL or Python.\n");
}

const Command* FindCommand(const std::string& name)
{
    for (const auto& c : Commands()) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

void PrintFailure(const CallFailed& e, Output& out)
{
    const Failure& f = e.failure;
    if (out.IsJson()) {
        // In JSON mode the failure becomes the root's "error" member and nothing goes to standard
        // error; Run prints the root afterwards. Empty strings become null so those keys are
        // always present, while invokeResult, argument and reason appear only when set.
        Json error = Json::Object();
        error.Set("action", Json::String(e.what()));
        char hex[16];
        // The code is printed as an unsigned 32-bit hex pattern, so a failure code, which is
        // negative as a signed value, shows as eight hex digits rather than a minus sign.
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(f.hr));
        error.Set("hresult", Json::String(hex));
        error.Set("name", HResultName(f.hr) ? Json::String(HResultName(f.hr)) : Json::Null());
        error.Set("description",
                  f.description.empty() ? Json::Null() : Json::String(f.description));
        error.Set("source", f.source.empty() ? Json::Null() : Json::String(f.source));
        error.Set("interface", f.interfaceId.empty() ? Json::Null() : Json::String(f.interfaceId));
        if (f.invokeHr != 0) {
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(f.invokeHr));
            error.Set("invokeResult", Json::String(hex));
        }
        if (f.argumentIndex > 0)
            error.Set("argument", Json::Integer(f.argumentIndex));
        if (!f.reason.empty())
            error.Set("reason", Json::String(f.reason));
        out.Root().Set("error", error);
        return;
    }
    // Standard output is buffered and standard error is not, so flushing first keeps lines in the
    // order they happened when both go to one terminal.
    std::fflush(stdout); // what the steps printed comes before the failure
    std::string line = "velmora: " + std::string(e.what()) + " failed: " + FormatHResult(f.hr);
    if (!f.description.empty())
        line += ": " + f.description;
    if (!f.source.empty())
        line += " (source " + f.source + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
    // A second line is printed only when Invoke's result differs from f.hr and so adds something.
    if (f.invokeHr != 0 && f.invokeHr != f.hr) {
        std::fprintf(stderr, "velmora: Invoke returned %s\n", FormatHResult(f.invokeHr).c_str());
    }
    if (f.argumentIndex > 0) {
        std::fprintf(stderr, "velmora: the refused argument is number %d\n", f.argumentIndex);
    }
    if (!f.reason.empty())
        std::fprintf(stderr, "velmora: reason: %s\n", f.reason.c_str());
}

// With --json every outcome is one JSON object on standard output, also a
// usage error, an unreadable file or an internal failure; the message goes
// to standard error as well.
int Report(bool json, int code, const std::string& kind, const std::string& message,
           const std::string& command = {})
{
    // Flushing keeps earlier output ahead of the message. In JSON mode the message goes to
    // standard error and also into the single JSON object on standard output.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    if (json) {
        Json error =
            Json::Object().Set("kind", Json::String(kind)).Set("message", Json::String(message));
        if (!command.empty())
            error.Set("command", Json::String(command));
        std::printf(
            "%s\n",
            Json::Object().Set("error", error).Set("exitCode", Json::Integer(code)).Dump().c_str());
    }
    return code;
}

// Whether --json appears among the words (up to a "--").
bool WantsJson(const std::vector<std::string>& argv)
{
    // Starts at 1 to skip the program name and stops at "--", after which words are arguments;
    // --json placed after the command name is still found.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i] == "--")
            break;
        if (argv[i] == "--json")
            return true;
    }
    return false;
}

int Run(const std::vector<std::string>& argv)
{
    bool json = false;
    // --json may follow the command, so errors found before the command's options are parsed use
    // this scan rather than json.
    const bool jsonAnywhere = WantsJson(argv);
    std::size_t i = 1;
    // Only words before the command name are global options; the first other word ends the loop
    // and is taken as the command.
    for (; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        if (word == "--json") {
            json = true;
        } else if (word == "--registry" || word.rfind("--registry=", 0) == 0) {
            std::string file;
            if (word == "--registry") {
                if (i + 1 >= argv.size())
                    return Report(jsonAnywhere, kExitUsage, "usage",
                                  "velmora: --registry needs a file");
                // "--registry FILE" takes the next word, while "--registry=FILE" takes the rest of
                // this word, which may be empty.
                file = argv[++i];
            } else {
                file = word.substr(std::strlen("--registry="));
            }
            // The library reads the registry's location from the environment.
            SetEnvironment("VELMORA_REGISTRY", file.c_str());
        } else if (word == "--help" || word == "-h") {
            // --help before any command prints the overview and ends the run, even when a command
            // follows.
            PrintOverview(stdout);
            return kExitOk;
        } else if (word == "--version") {
            // The command's own version, then the cryptographic library's
            // banner (a header constant: the command is built with the library).
            if (jsonAnywhere) {
                std::printf(
                    "%s\n",
                    Json::Object()
                        .Set("version", Json::String(VELMORA_VERSION))
                        .Set("quillet",
                             Json::String(Kestrav::Platform::Security::Crypto::Quillet::kVersion))
                        .Set("exitCode", Json::Integer(kExitOk))
                        .Dump()
                        .c_str());
            } else {
                std::printf("velmora %s\n%s\n", VELMORA_VERSION,
                            Kestrav::Platform::Security::Crypto::Quillet::kVersionBanner);
            }
            return kExitOk;
        } else {
            break;
        }
    }
    // With only global options or no words at all, --json gives an error object; otherwise the
    // overview goes to standard error with a usage exit.
    if (i >= argv.size()) {
        if (jsonAnywhere)
            return Report(true, kExitUsage, "usage",
                          "velmora: no command given (see velmora --help)");
        PrintOverview(stderr);
        return kExitUsage;
    }
    std::string name = argv[i];
    // "help COMMAND" prints that command's help and "help" alone prints the overview; further
    // words are not checked.
    if (name == "help") {
        if (i + 1 < argv.size()) {
            if (const Command* c = FindCommand(argv[i + 1])) {
                std::fputs(c->help, stdout);
                return kExitOk;
            }
            return Report(jsonAnywhere, kExitUsage, "usage",
                          "velmora: unknown command '" + argv[i + 1] + "'");
        }
        PrintOverview(stdout);
        return kExitOk;
    }
    const Command* command = FindCommand(name);
    if (command == nullptr) {
        return Report(jsonAnywhere, kExitUsage, "usage",
                      "velmora: unknown command '" + name + "' (see velmora --help)");
    }

    // A copy of the command's options plus json and help, so every command accepts both; --json is
    // parsed here as well as found by WantsJson.
    std::vector<OptionSpec> specs = command->options;
    specs.push_back({"json", false});
    specs.push_back({"help", false});
    // From here, json is true if --json appeared anywhere before "--".
    json = json || jsonAnywhere;
    Output out(json);
    int code = kExitOk;
    try {
        // Parsing starts after the command name, and passWordsOn is passed on to Parse.
        ParsedArgs args = Parse(argv, i + 1, specs, command->passWordsOn);
        // --help after the command prints plain help text, even in JSON mode, and runs nothing.
        if (args.Has("help")) {
            std::fputs(command->help, stdout);
            return kExitOk;
        }
        // CallFailed is caught here so the partly filled root, with its error member, is still
        // printed. Usage and other errors go to the outer handlers, which print only Report's
        // object.
        try {
            code = command->run(args, out);
            if (json)
                out.Root().Set("exitCode", Json::Integer(code));
        } catch (const CallFailed& e) {
            PrintFailure(e, out);
            // internalFailure chooses between the internal exit code and the failed-call exit
            // code.
            code = e.internalFailure ? kExitInternal : kExitFailed;
            if (json)
                out.Root().Set("exitCode", Json::Integer(code));
        }
        if (json)
            std::printf("%s\n", out.Root().Dump().c_str());
        return code;
    } catch (const UsageError& e) {
        const std::string message =
            "velmora " + name + ": " + e.what() + " (see velmora " + name + " --help)";
        return Report(json, kExitUsage, "usage", message, name);
    } catch (const std::bad_alloc&) {
        // Out of memory has a fixed message, because building a longer one could itself need
        // memory.
        return Report(json, kExitInternal, "internal", "velmora: out of memory", name);
    } catch (const std::exception& e) {
        return Report(json, kExitInternal, "internal", std::string("velmora: ") + e.what(), name);
    }
}

} // namespace
} // namespace velmora_cli

int main(int argc, char** argv)
{
    // Every word, the program name included, is copied; Run skips index 0.
    std::vector<std::string> args(argv, argv + argc);
    return velmora_cli::Run(args);
}
