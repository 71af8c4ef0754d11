// The subcommands of the velmora command and what they share: the output
// (text for people, one JSON object with --json), the exit codes and the
// help texts.
#pragma once

#include "args.h"
#include "json.h"

#include <string>
#include <vector>

namespace velmora_cli {

// Exit codes, the same for every subcommand.
enum ExitCode : int {
    kExitOk = 0,       // done; a check passed
    kExitRefused = 1,  // a check ran and refused the request
    kExitUsage = 2,    // bad command line or unreadable input
    kExitFailed = 3,   // the object reported a failure (HRESULT and error record)
    kExitInternal = 4, // the library could not be used (class not available, no memory, ...)
};

// Collects what a command reports. In text mode each Field prints one
// "label: value" line at once; in JSON mode the values gather in one object
// that main prints at the end (with an "error" member after a failure).
class Output {
public:
    explicit Output(bool json) : json_(json), root_(Json::Object()) { }
    bool IsJson() const { return json_; }
    void Field(const std::string& key, const std::string& label, const std::string& text,
               Json value);
    void Field(const std::string& key, const std::string& label, const std::string& text)
    {
        Field(key, label, text, Json::String(text));
    }
    // A line of narration for people; nothing in JSON mode.
    void Note(const std::string& text) const;
    Json& Root() { return root_; }

private:
    bool json_;
    Json root_;
};

struct Command {
    const char* name;
    const char* summary; // one line for the overview
    const char* help;    // the full text of "velmora NAME --help"
    std::vector<OptionSpec> options;
    bool passWordsOn; // everything after the first positional word is positional
    int (*run)(const ParsedArgs& args, Output& out);
};

// The table of subcommands (defined in main.cpp from the command files).
const std::vector<Command>& Commands();

// The subcommands, one file each group.
extern const Command kCheckEnroll, kCheckRenew, kCommonName;
extern const Command kRequestShow, kCertificateShow;
extern const Command kPukCompute, kPukGenerate, kPukEncode;
extern const Command kCard;
extern const Command kMembers, kCall;
extern const Command kRegister, kUnregister;

} // namespace velmora_cli
