// Command-line parsing for the velmora command.
//
// A subcommand declares its options; Parse splits argv into option values and
// positional words. Options are written "--name value" or "--name=value";
// flags take no value. "--" ends the options. Errors throw UsageError, which
// the command turns into exit code 2 and a hint to run --help.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora_cli {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string name; // without the leading dashes
    bool takesValue = true;
    bool repeatable = false;
};

class ParsedArgs {
public:
    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // The value of an option given once; throws UsageError when it is missing.
    const std::string& Required(const std::string& name) const;
    // The value of an option, or fallback when it was not given.
    std::string Get(const std::string& name, const std::string& fallback = {}) const;
    const std::vector<std::string>& All(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return positional_; }

    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positional_;
};

// Parses args[first..]. Unknown options are usage errors. When
// stopAtFirstPositional is set, everything from the first positional word on
// is positional (for commands that pass words on, like "call").
ParsedArgs Parse(const std::vector<std::string>& args, std::size_t first,
                 const std::vector<OptionSpec>& specs, bool stopAtFirstPositional = false);

// Parses a decimal integer in [min, max]; throws UsageError naming the option.
long ParseInteger(const std::string& text, const std::string& what, long min, long max);

} // namespace velmora_cli
