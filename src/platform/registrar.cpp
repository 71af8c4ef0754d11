// The registrar: see registrar.h.
#include "platform/registrar.h"

#include "velmora/results.h"

#include <optional>
#include <string>
#include <vector>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

// Limits the recursion of ParseBody. Root bodies are depth 1, so a key body at depth 17 makes the
// script malformed instead of exhausting the stack.
constexpr int kMaxDepth = 16;

// A quoted token is never a keyword or punctuation, so '{' or 'val' written in quotes is plain
// text.
struct SToken {
    std::string text;
    bool quoted = false;

    bool Is(std::string_view word) const noexcept
    {
        return !quoted && RegistryNamesEqual(text, word);
    }
    bool IsPunctuation() const noexcept { return Is("{") || Is("}") || Is("="); }
};

enum class EKeyFlag { kfNone, kfNoRemove, kfForceRemove, kfDelete };

// One key of the script. value is the default value from "name = s text", values come from 'val'
// entries, and subKeys come from the braced body.
struct SScriptKey {
    EKeyFlag flag = EKeyFlag::kfNone;
    std::string name;
    std::optional<std::string> value;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<SScriptKey> subKeys;
};

// Tokens are split on whitespace only, so braces and '=' must stand apart: "CLSID{" is a single
// token.
class CTokenizer {
public:
    CTokenizer(std::string_view script, std::span<const SRegistrarVariable> variables)
        : script_(script), variables_(variables)
    {
    }

    // False at the end of the script or on a malformed token (failed_ set).
    bool Next(SToken& token)
    {
        while (at_ < script_.size() && IsSpace(script_[at_]))
            ++at_;
        if (at_ >= script_.size())
            return false;
        token.text.clear();
        // Single quotes delimit text, and a doubled quote inside stands for one, e.g. 'it''s'
        // gives it's.
        token.quoted = script_[at_] == '\'';
        if (token.quoted) {
            ++at_;
            for (;;) {
                if (at_ >= script_.size())
                    return Fail();
                const char c = script_[at_++];
                if (c == '\'') {
                    if (at_ < script_.size() && script_[at_] == '\'') {
                        token.text += '\'';
                        ++at_;
                        continue;
                    }
                    return true;
                }
                // %name% is substituted inside quotes too. An unclosed '%' or an unknown name
                // fails the whole script.
                if (c == '%' && !Substitute(token.text))
                    return Fail();
                if (c != '%')
                    token.text += c;
            }
        }
        while (at_ < script_.size() && !IsSpace(script_[at_])) {
            const char c = script_[at_++];
            if (c == '%') {
                if (!Substitute(token.text))
                    return Fail();
            } else {
                token.text += c;
            }
        }
        return true;
    }

    bool Failed() const noexcept { return failed_; }

private:
    static bool IsSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool Fail() noexcept
    {
        failed_ = true;
        return false;
    }

    // After a '%': appends a variable's value (or '%' for "%%").
    bool Substitute(std::string& out)
    {
        const std::size_t end = script_.find('%', at_);
        if (end == std::string_view::npos)
            return false;
        const std::string_view name = script_.substr(at_, end - at_);
        at_ = end + 1;
        // "%%" yields a literal percent sign.
        if (name.empty()) {
            out += '%';
            return true;
        }
        // Variable names compare case-insensitively, and the first match wins.
        for (const SRegistrarVariable& variable : variables_) {
            if (RegistryNamesEqual(variable.name, name)) {
                out += variable.value;
                return true;
            }
        }
        return false;
    }

    std::string_view script_;
    std::span<const SRegistrarVariable> variables_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

class CParser {
public:
    explicit CParser(CTokenizer& tokens) : tokens_(tokens) { }

    // The keys under every root of the script; false when malformed.
    bool ParseScript(std::vector<SScriptKey>& keys)
    {
        SToken token;
        // Keys from every root block, HKCR or HKEY_CLASSES_ROOT followed by a braced body, go into
        // one list.
        while (Take(token)) {
            if (!token.Is("HKCR") && !token.Is("HKEY_CLASSES_ROOT"))
                return false;
            if (!Expect("{") || !ParseBody(keys, nullptr, 1))
                return false;
        }
        // Take returns false both at the end and on a bad token; Failed tells the two apart.
        return !tokens_.Failed();
    }

private:
    bool Take(SToken& token)
    {
        if (lookahead_) {
            token = std::move(*lookahead_);
            lookahead_.reset();
            return true;
        }
        return tokens_.Next(token);
    }

    // The next token without taking it; null at the end.
    const SToken* Peek()
    {
        // Keeps one token of lookahead, which Take hands out before reading more.
        if (!lookahead_) {
            SToken token;
            if (!tokens_.Next(token))
                return nullptr;
            lookahead_ = std::move(token);
        }
        return &*lookahead_;
    }

    bool Expect(std::string_view word)
    {
        SToken token;
        return Take(token) && token.Is(word);
    }

    // After '=': a string value "s text".
    bool ParseStringValue(std::string& value)
    {
        SToken type;
        SToken text;
        // Only the 's' type is accepted, and its text cannot be a bare brace or '='.
        if (!Take(type) || !type.Is("s") || !Take(text) || text.IsPunctuation())
            return false;
        value = std::move(text.text);
        return true;
    }

    // Entries up to and including the closing brace. owner receives the
    // 'val' entries (null at a root, where values are not allowed).
    bool ParseBody(std::vector<SScriptKey>& keys, SScriptKey* owner, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        for (;;) {
            SToken token;
            if (!Take(token))
                return false;
            if (token.Is("}"))
                return true;
            if (token.Is("val")) {
                SToken name;
                std::string value;
                // 'val' is refused at a root, where owner is null. Its name must be non-empty and
                // not punctuation.
                if (owner == nullptr || !Take(name) || name.IsPunctuation() || name.text.empty() ||
                    !Expect("=") || !ParseStringValue(value))
                    return false;
                owner->values.emplace_back(std::move(name.text), std::move(value));
                continue;
            }
            SScriptKey key;
            // Flags may repeat and the last one wins, e.g. "NoRemove ForceRemove X" gives
            // ForceRemove.
            for (;;) {
                if (token.Is("NoRemove"))
                    key.flag = EKeyFlag::kfNoRemove;
                else if (token.Is("ForceRemove"))
                    key.flag = EKeyFlag::kfForceRemove;
                else if (token.Is("Delete"))
                    key.flag = EKeyFlag::kfDelete;
                else
                    break;
                if (!Take(token))
                    return false;
            }
            if (token.IsPunctuation() || !CRegistryKey::IsValidName(token.text))
                return false;
            key.name = std::move(token.text);
            const SToken* next = Peek();
            // Both an "= s text" default value and a braced body are optional; a bare name is a
            // key with neither.
            if (next != nullptr && next->Is("=")) {
                Take(token);
                std::string value;
                if (!ParseStringValue(value))
                    return false;
                key.value = std::move(value);
                next = Peek();
            }
            if (next != nullptr && next->Is("{")) {
                Take(token);
                if (!ParseBody(key.subKeys, &key, depth + 1))
                    return false;
            }
            // The key is added only after its whole body has parsed.
            keys.push_back(std::move(key));
        }
    }

    CTokenizer& tokens_;
    std::optional<SToken> lookahead_;
};

void Register(CRegistryKey& parent, const std::vector<SScriptKey>& keys)
{
    for (const SScriptKey& entry : keys) {
        // Delete and ForceRemove both remove any existing key first. Delete stops there, while
        // ForceRemove then rebuilds the key from the script alone, dropping what it held before.
        if (entry.flag == EKeyFlag::kfDelete || entry.flag == EKeyFlag::kfForceRemove)
            parent.Delete(entry.name);
        if (entry.flag == EKeyFlag::kfDelete)
            continue;
        // Create cannot return null here because ParseBody checked the name; it can only throw.
        CRegistryKey* key = parent.Create(entry.name); // names were checked when parsed
        if (entry.value)
            key->SetValue("", *entry.value);
        for (const auto& [name, value] : entry.values)
            key->SetValue(name, value);
        Register(*key, entry.subKeys);
    }
}

// Reverses Register: missing keys and Delete entries are skipped, and a ForceRemove key goes with
// its whole subtree. Otherwise children are handled first, then the script's named values are
// deleted. The key is removed only if it is not NoRemove and has no subkeys left.
void Unregister(CRegistryKey& parent, const std::vector<SScriptKey>& keys)
{
    for (const SScriptKey& entry : keys) {
        CRegistryKey* key = parent.Find(entry.name);
        if (key == nullptr || entry.flag == EKeyFlag::kfDelete)
            continue;
        if (entry.flag == EKeyFlag::kfForceRemove) {
            parent.Delete(entry.name);
            continue;
        }
        Unregister(*key, entry.subKeys);
        for (const auto& value : entry.values)
            key->DeleteValue(value.first);
        // Checking after the recursion removes a key emptied by it, but keeps one still holding
        // subkeys the script does not name. For example, "NoRemove CLSID { ForceRemove {x} }"
        // removes {x} and keeps CLSID.
        if (entry.flag != EKeyFlag::kfNoRemove && !key->HasSubKeys())
            parent.Delete(entry.name);
    }
}

} // namespace

HRESULT RunRegistrationScript(std::string_view script,
                              std::span<const SRegistrarVariable> variables, ERegistrarMode mode,
                              CRegistry& registry) noexcept
{
    try {
        CTokenizer tokens(script, variables);
        CParser parser(tokens);
        std::vector<SScriptKey> keys;
        // The whole script is parsed before the registry is touched, so a malformed script changes
        // nothing. Only the in-memory registry passed in is changed; no file is written here.
        if (!parser.ParseScript(keys))
            return E_FAIL;
        if (mode == ERegistrarMode::rgRegister)
            Register(registry.ClassesRoot(), keys);
        else
            Unregister(registry.ClassesRoot(), keys);
        return S_OK;
    } catch (...) {
        // An allocation failure during Register or Unregister can leave the registry partly
        // changed.
        return E_OUTOFMEMORY;
    }
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
