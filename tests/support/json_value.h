// A small JSON reader for test-vector files (objects, arrays, strings,
// numbers, true, false, null). Enough for published vector sets; not a
// general parser: strings keep \uXXXX escapes as they are, numbers are
// kept as text, and nesting is limited to 64 levels.
//
//   JsonValue root;
//   ASSERT_TRUE(LoadJsonFile(path, root));
//   for (const JsonValue& group : root["testGroups"].Items()) ...
#pragma once

#include <cstddef>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace VelmoraTest {

// A value is a tree: an array owns its items in items_, an object owns its members in members_
// keyed by name, and a string, number or bool keeps its text in text_. ParseValue picks kind_ from
// the first character it meets and fills only the fields of that kind.
class JsonValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind GetKind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    // The text of a string or number ("" otherwise); "true"/"false" for bools.
    const std::string& Text() const { return text_; }
    // std::stoll reads only the leading integer, so "12.5" gives 12 and "1e3" gives 1. Number text
    // with no leading digits, such as "-", throws std::invalid_argument.
    int64_t Int() const { return kind_ == Kind::Number ? std::stoll(text_) : 0; }
    const std::vector<JsonValue>& Items() const { return items_; }
    bool Has(const std::string& key) const { return members_.count(key) != 0; }
    // A member of an object; a null value when absent.
    const JsonValue& operator[](const std::string& key) const
    {
        // The lookup returns a reference, so an absent key needs a value that lives on. Because a
        // null has no members, a chain like root["a"]["b"] keeps returning this null instead of
        // failing.
        static const JsonValue kNull;
        auto it = members_.find(key);
        return it == members_.end() ? kNull : it->second;
    }

    // Parses the whole text; false on malformed input or trailing bytes.
    bool Parse(std::string_view text)
    {
        std::size_t pos = 0;
        if (!ParseValue(text, pos, 0))
            return false;
        SkipSpace(text, pos);
        // Text after the value fails the parse: for "[1] x", the array stops at 'x' and pos is
        // short of the end.
        return pos == text.size();
    }

private:
    static void SkipSpace(std::string_view t, std::size_t& pos)
    {
        while (pos < t.size() &&
               (t[pos] == ' ' || t[pos] == '\n' || t[pos] == '\r' || t[pos] == '\t'))
            ++pos;
    }

    // pos must be at the opening quote. On success it is left just past the closing quote, and out
    // holds the unescaped text.
    static bool ParseString(std::string_view t, std::size_t& pos, std::string& out)
    {
        if (pos >= t.size() || t[pos] != '"')
            return false;
        ++pos;
        out.clear();
        while (pos < t.size() && t[pos] != '"') {
            char c = t[pos++];
            if (c == '\\') {
                if (pos >= t.size())
                    return false;
                const char e = t[pos++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u': out += "\\u"; continue; // kept as written
                // Any other escaped character stands for itself, so "\q" gives 'q'.
                default: c = e; break;            // \" \\ \/
                }
            }
            out.push_back(c);
        }
        // The loop reached the end of the text without finding a closing quote.
        if (pos >= t.size())
            return false;
        ++pos; // closing quote
        return true;
    }

    bool ParseValue(std::string_view t, std::size_t& pos, int depth)
    {
        // Each container passes depth + 1 to its children, so a value nested inside more than 64
        // containers is refused.
        if (depth > 64)
            return false;
        SkipSpace(t, pos);
        if (pos >= t.size())
            return false;
        const char c = t[pos];
        if (c == '{') {
            kind_ = Kind::Object;
            ++pos;
            SkipSpace(t, pos);
            // An empty object is handled before the loop, because the loop always expects a key
            // first.
            if (pos < t.size() && t[pos] == '}') {
                ++pos;
                return true;
            }
            for (;;) {
                SkipSpace(t, pos);
                std::string key;
                if (!ParseString(t, pos, key))
                    return false;
                SkipSpace(t, pos);
                if (pos >= t.size() || t[pos] != ':')
                    return false;
                ++pos;
                JsonValue value;
                if (!value.ParseValue(t, pos, depth + 1))
                    return false;
                // With duplicate keys, the later value replaces the earlier one.
                members_[key] = std::move(value);
                SkipSpace(t, pos);
                if (pos < t.size() && t[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < t.size() && t[pos] == '}') {
                    ++pos;
                    return true;
                }
                // Anything other than ',' or '}' after a member fails here, including the end of
                // the text.
                return false;
            }
        }
        if (c == '[') {
            kind_ = Kind::Array;
            ++pos;
            SkipSpace(t, pos);
            if (pos < t.size() && t[pos] == ']') {
                ++pos;
                return true;
            }
            // With a trailing comma, as in "[1,]", the next value starts at ']'. The number scan
            // then consumes nothing, so the parse fails.
            for (;;) {
                JsonValue value;
                if (!value.ParseValue(t, pos, depth + 1))
                    return false;
                items_.push_back(std::move(value));
                SkipSpace(t, pos);
                if (pos < t.size() && t[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < t.size() && t[pos] == ']') {
                    ++pos;
                    return true;
                }
                return false;
            }
        }
        if (c == '"') {
            kind_ = Kind::String;
            return ParseString(t, pos, text_);
        }
        // A literal matches by prefix only. For "nullx", "null" is taken and the 'x' is left to
        // the caller, which refuses it as a trailing byte or a bad separator.
        for (const char* word : {"true", "false", "null"}) {
            const std::string_view w(word);
            if (t.substr(pos, w.size()) == w) {
                pos += w.size();
                kind_ = w == "null" ? Kind::Null : Kind::Bool;
                text_ = w == "null" ? "" : std::string(w);
                return true;
            }
        }
        // The scan takes any run of these characters without checking the number's form, so "1-2e"
        // or "+5" is kept as Number text.
        const std::size_t start = pos;
        while (pos < t.size() &&
               (t[pos] == '-' || t[pos] == '+' || t[pos] == '.' || t[pos] == 'e' || t[pos] == 'E' ||
                (t[pos] >= '0' && t[pos] <= '9')))
            ++pos;
        if (pos == start)
            return false;
        kind_ = Kind::Number;
        text_ = std::string(t.substr(start, pos - start));
        return true;
    }

    // A value starts as Null, so a default-built value such as kNull reports IsNull.
    Kind kind_ = Kind::Null;
    std::string text_;
    std::vector<JsonValue> items_;
    std::map<std::string, JsonValue> members_;
};

// Returns false when the file cannot be opened or its text does not parse. After a failed parse,
// out may already hold part of the text.
inline bool LoadJsonFile(const std::string& path, JsonValue& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    return out.Parse(text.str());
}

} // namespace VelmoraTest
