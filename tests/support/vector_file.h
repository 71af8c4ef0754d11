// A loader for test-vector files kept as data next to the sources.
//
// Format: one record per line, fields separated by tabs; blank lines and
// lines starting with '#' are skipped; a trailing carriage return is
// dropped. Hex fields become bytes with Hex (support/hex.h), "quoted" fields
// text with Unquote.
//
//   for (const VectorRecord& r : LoadVectorFile(VectorPath("kat/x.txt")))
//       if (r.Kind() == "HASH") ...
//
// A file that cannot be opened yields no records and a failure of the
// calling test (a missing file must not pass silently).
#pragma once

#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace VelmoraTest {

struct VectorRecord {
    std::string file;
    uint32_t line = 0;
    std::vector<std::string> fields;

    const std::string& Kind() const { return fields.front(); }
    // "file:line", for test failure messages.
    std::string Where() const { return file + ":" + std::to_string(line); }
};

// The published vectors, kept with the tests: <repo>/tests/vectors.
inline std::string VectorPath(std::string_view relative)
{
    return std::string(VELMORA_SOURCE_DIR) + "/tests/vectors/" + std::string(relative);
}

inline std::vector<VectorRecord> LoadVectorFile(const std::string& path)
{
    std::vector<VectorRecord> records;
    std::ifstream in(path);
    EXPECT_TRUE(in.is_open()) << "cannot open vector file " << path;
    std::string text;
    uint32_t line = 0;
    while (std::getline(in, text)) {
        ++line;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.empty() || text.front() == '#')
            continue;
        VectorRecord record{path, line, {}};
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = text.find('\t', start);
            record.fields.push_back(text.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        records.push_back(std::move(record));
    }
    return records;
}

// A field written as "text" without escapes: the text between the quotes.
inline std::string Unquote(std::string_view field)
{
    EXPECT_TRUE(field.size() >= 2 && field.front() == '"' && field.back() == '"')
        << "not a quoted field: " << field;
    if (field.size() < 2)
        return {};
    return std::string(field.substr(1, field.size() - 2));
}

} // namespace VelmoraTest
