// A loader for test-vector files kept as data next to the sources.
//
// Format: one record per line, fields separated by tabs; blank lines and
// lines starting with '#' are skipped; a trailing carriage return is
// dropped. Helpers turn hex and "quoted" fields into bytes and text.
//
//   for (const VectorRecord& r : LoadVectorFile(VectorPath("kat/x.txt")))
//       if (r.Kind() == "HASH") ...
//
// A file that cannot be opened yields no records and a failure of the
// calling test (a missing file must not pass silently).
#pragma once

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

// Hex digits (either case, even count) to bytes; a malformed string fails
// the calling test and yields what was read so far.
inline std::vector<uint8_t> FromHex(std::string_view hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> out;
    EXPECT_EQ(hex.size() % 2, 0u) << "odd hex length: " << hex;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
        const int hi = nibble(hex[k]);
        const int lo = nibble(hex[k + 1]);
        if (hi < 0 || lo < 0) {
            ADD_FAILURE() << "bad hex digit in: " << hex;
            break;
        }
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

inline std::string ToHex(const uint8_t* bytes, std::size_t n)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t k = 0; k < n; ++k) {
        out.push_back(kDigits[bytes[k] >> 4]);
        out.push_back(kDigits[bytes[k] & 15]);
    }
    return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) { return ToHex(bytes.data(), bytes.size()); }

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
