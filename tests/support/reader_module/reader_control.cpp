// The control file of the test card-reader module; see reader_control.h.
#include "reader_control.h"

#include <cstdlib>
#include <sstream>

namespace Kestrav::Platform::Security::Crypto::Velmora::TestReader {

namespace {

// Accepts decimal, 0x-prefixed hex or 0-prefixed octal, as strtoul with base 0 reads them. An
// empty text or any trailing character, as in "12a", is rejected and out is left unchanged.
bool ParseNumber(const std::string& text, unsigned long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0')
        return false;
    out = value;
    return true;
}

// Reads the function name, then key=value options. For example "C_Login rv=5 skip=1 times=2" lets
// one C_Login through and then fails the next two with 5.
bool ParseFault(std::istringstream& words, EFaultKind kind, Fault& out, std::string& error)
{
    Fault fault;
    fault.kind = kind;
    if (!(words >> fault.function)) {
        error = "fault without a function name";
        return false;
    }
    std::string option;
    while (words >> option) {
        auto eq = option.find('=');
        std::string key = option.substr(0, eq);
        unsigned long value = 0;
        // An option without '=', or with a value ParseNumber rejects, makes the whole control file
        // fail to parse.
        if (eq == std::string::npos || !ParseNumber(option.substr(eq + 1), value)) {
            error = "bad fault option '" + option + "'";
            return false;
        }
        // rv is accepted only on fail lines and len only on inflate lines. Elsewhere they fall
        // through to the unknown-option error, as any other key does. A repeated option overwrites
        // the earlier one.
        if (key == "rv" && kind == EFaultKind::Fail)
            fault.rv = value;
        else if (key == "len" && kind == EFaultKind::Inflate)
            fault.length = value;
        else if (key == "skip")
            fault.skip = value;
        else if (key == "times")
            fault.times = static_cast<long>(value);
        else {
            error = "unknown fault option '" + key + "'";
            return false;
        }
    }
    out = fault;
    return true;
}

} // namespace

// Settings apply over what out already holds, so a key absent from text keeps the caller's value.
// A repeated key overrides the earlier one, except fault lines, which accumulate in file order.
// Blank and comment-only lines are skipped.
bool ParseReaderControl(const std::string& text, ReaderControl& out, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        std::string value;
        if (key == "backend") {
            words >> out.backend;
        } else if (key == "backend-conf") {
            words >> out.backendConf;
        } else if (key == "log") {
            words >> out.logPath;
        } else if (key == "cards") {
            // Each cards line starts over from no card. "all" turns every card on and "none" adds
            // nothing, so "cards none" hides every token.
            out.allCards = false;
            out.cardLabels.clear();
            while (words >> value) {
                if (value == "all")
                    out.allCards = true;
                else if (value != "none")
                    out.cardLabels.push_back(value);
            }
        } else if (key == "serial") {
            std::string label;
            if (!(words >> label)) {
                error = "serial without a token label";
                return false;
            }
            // The rest of the line after one blank: leading blanks count.
            std::getline(words, value);
            // For example "serial Tok  AB" maps Tok to " AB".
            if (!value.empty() && value[0] == ' ')
                value.erase(0, 1);
            out.serials[label] = value;
        } else if (key == "initialize") {
            words >> value;
            // Any other word, or none, leaves C_Initialize answering normally.
            out.initializeAlready = value == "already";
        } else if (key == "data-values") {
            words >> value;
            if (value != "writable" && value != "native") {
                error = "data-values takes writable or native";
                return false;
            }
            out.writableData = value == "writable";
        } else if (key == "fail" || key == "shrink" || key == "inflate") {
            const EFaultKind kind = key == "fail" ? EFaultKind::Fail
                : key == "shrink"                 ? EFaultKind::Shrink
                                                  : EFaultKind::Inflate;
            Fault fault;
            if (!ParseFault(words, kind, fault, error))
                return false;
            out.faults.push_back(fault);
        } else {
            error = "unknown setting '" + key + "'";
            return false;
        }
    }
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::TestReader
