// See args.h.
#include "args.h"

#include <cerrno>
#include <cstdlib>

namespace velmora_cli {

namespace {
// The specs are searched linearly for an exact name match, and the first match wins. The result is
// nullptr when nothing matches.
const OptionSpec* Find(const std::vector<OptionSpec>& specs, const std::string& name)
{
    for (const auto& spec : specs) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}
} // namespace

const std::string& ParsedArgs::Required(const std::string& name) const
{
    auto it = values_.find(name);
    // An entry with no values counts as missing. For a repeated option, only the first value given
    // is returned.
    if (it == values_.end() || it->second.empty()) {
        throw UsageError("missing option --" + name);
    }
    return it->second.front();
}

std::string ParsedArgs::Get(const std::string& name, const std::string& fallback) const
{
    auto it = values_.find(name);
    return it == values_.end() || it->second.empty() ? fallback : it->second.front();
}

const std::vector<std::string>& ParsedArgs::All(const std::string& name) const
{
    // An absent name returns this static empty vector, so the returned reference stays valid after
    // the call.
    static const std::vector<std::string> none;
    auto it = values_.find(name);
    return it == values_.end() ? none : it->second;
}

ParsedArgs Parse(const std::vector<std::string>& args, std::size_t first,
                 const std::vector<OptionSpec>& specs, bool stopAtFirstPositional)
{
    ParsedArgs out;
    bool optionsEnded = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Words shorter than 3 characters or not starting with "--" are positional, for example
        // "-x" and "-". "--" itself is shorter than 3, so it lands here and then ends option
        // parsing.
        if (optionsEnded || word.size() < 3 || word.compare(0, 2, "--") != 0) {
            // Only the first "--" ends options and is dropped. Any later "--" is kept as a
            // positional word.
            if (word == "--" && !optionsEnded) {
                optionsEnded = true;
                continue;
            }
            out.positional_.push_back(word);
            // When this is set, everything after the first positional word is positional too,
            // including words that start with "--".
            if (stopAtFirstPositional) {
                optionsEnded = true;
            }
            continue;
        }
        std::string name = word.substr(2);
        std::string value;
        bool inlineValue = false;
        // The split is at the first '=', so "--out=a=b" gives name "out" and value "a=b". "--=x"
        // gives an empty name, which is reported as unknown.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        const OptionSpec* spec = Find(specs, name);
        if (spec == nullptr) {
            throw UsageError("unknown option --" + name);
        }
        if (spec->takesValue) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    throw UsageError("option --" + name + " needs a value");
                }
                // The next word is taken as the value even if it starts with "--".
                value = args[++i];
            }
        } else if (inlineValue) {
            throw UsageError("option --" + name + " takes no value");
        }
        // operator[] creates the entry when the name is new. Values keep their order, and a flag
        // stores an empty string.
        auto& slot = out.values_[name];
        if (!slot.empty() && !spec->repeatable) {
            throw UsageError("option --" + name + " given more than once");
        }
        slot.push_back(value);
    }
    return out;
}

long ParseInteger(const std::string& text, const std::string& what, long min, long max)
{
    // errno is cleared so that an ERANGE left over from an earlier call is not mistaken for
    // overflow here.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be read by strtol, so "12x" fails on 'x' and "" fails on the empty
    // check. Both min and max are inclusive.
    if (text.empty() || *end != '\0' || errno == ERANGE || value < min || value > max) {
        throw UsageError(what + " must be a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + text + "'");
    }
    return value;
}

} // namespace velmora_cli
