// See json.h.
#include "json.h"

#include <cmath>
#include <cstdio>

namespace velmora_cli {

Json Json::Bool(bool value)
{
    Json j;
    j.kind_ = Kind::boolean;
    j.bool_ = value;
    return j;
}

Json Json::Number(double value)
{
    Json j;
    j.kind_ = Kind::number;
    j.number_ = value;
    return j;
}

// Integers are kept apart from doubles so that values above 2^53 print exactly through to_string
// rather than through %.17g.
Json Json::Integer(int64_t value)
{
    Json j;
    j.kind_ = Kind::number;
    j.integral_ = true;
    j.integer_ = value;
    return j;
}

Json Json::String(std::string value)
{
    Json j;
    j.kind_ = Kind::string;
    j.string_ = std::move(value);
    return j;
}

Json Json::Array()
{
    Json j;
    j.kind_ = Kind::array;
    return j;
}

Json Json::Object()
{
    Json j;
    j.kind_ = Kind::object;
    return j;
}

Json& Json::Set(const std::string& key, Json value)
{
    // Linear search by key: replacing a member keeps its first position, so output order is the
    // order in which keys were first set.
    for (auto& member : members_) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    members_.emplace_back(key, std::move(value));
    return *this;
}

// Push and Set each fill their own list without checking kind_, and DumpTo prints only the list
// that matches kind_.
Json& Json::Push(Json value)
{
    elements_.push_back(std::move(value));
    return *this;
}

std::string Json::Dump() const
{
    std::string out;
    DumpTo(out);
    return out;
}

namespace {
void Quote(const std::string& text, std::string& out)
{
    out += '"';
    // Reading as unsigned char keeps bytes 0x80 and above non-negative, so UTF-8 text passes
    // through unescaped.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}
} // namespace

void Json::DumpTo(std::string& out) const
{
    switch (kind_) {
    case Kind::null: out += "null"; return;
    case Kind::boolean: out += bool_ ? "true" : "false"; return;
    case Kind::number:
        if (integral_) {
            out += std::to_string(integer_);
        } else if (!std::isfinite(number_)) {
            out += "null";
        } else {
            char buf[40];
            // 17 significant digits let any double read back as the same value; 0.1 prints as
            // 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", number_);
            out += buf;
        }
        return;
    case Kind::string: Quote(string_, out); return;
    case Kind::array: {
        out += '[';
        bool first = true;
        for (const auto& element : elements_) {
            if (!first)
                out += ',';
            first = false;
            element.DumpTo(out);
        }
        out += ']';
        return;
    }
    case Kind::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : members_) {
            if (!first)
                out += ',';
            first = false;
            Quote(key, out);
            out += ':';
            value.DumpTo(out);
        }
        out += '}';
        return;
    }
    }
}

} // namespace velmora_cli
