// A small JSON value for the command's --json output: objects keep the
// order in which members are added, so the output reads like the text form.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora_cli {

class Json {
public:
    enum class Kind { null, boolean, number, string, array, object };

    Json() = default;
    static Json Null() { return Json(); }
    static Json Bool(bool value);
    static Json Number(double value);
    static Json Integer(int64_t value);
    static Json String(std::string value);
    static Json Array();
    static Json Object();

    // Object member (replaces an earlier one of the same name); returns *this.
    Json& Set(const std::string& key, Json value);
    // Array element; returns *this.
    Json& Push(Json value);

    Kind GetKind() const { return kind_; }
    std::string Dump() const;

private:
    void DumpTo(std::string& out) const;

    Kind kind_ = Kind::null;
    bool bool_ = false;
    bool integral_ = false;
    double number_ = 0;
    int64_t integer_ = 0;
    std::string string_;
    std::vector<std::pair<std::string, Json>> members_;
    std::vector<Json> elements_;
};

} // namespace velmora_cli
