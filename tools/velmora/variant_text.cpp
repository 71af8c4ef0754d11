// See variant_text.h.
#include "variant_text.h"

#include "args.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora_cli {

namespace {
// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // March-based years put the leap day last: for January and February the year is counted one
    // lower. For 1899-12-30: era 4, yoe 299, doy 304, doe 109511, so 4 * 146097 + 109511 - 719468
    // = -25569.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// This inverts DaysFromCivil: 719468 moves day 0 from 1970-01-01 to 0000-03-01, eras are
// 146097-day blocks of 400 years, and months are counted from March, which the last two lines turn
// back into January-based months and years.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// -25569: the day count of the DATE zero point, subtracted or added to move between DATE days and
// days since 1970.
const int64_t kDateEpoch = DaysFromCivil(1899, 12, 30);
} // namespace

std::string FormatDate(vm::DATE date)
{
    // The 3e6-day limit (about 8200 years either way) keeps the integer cast and the four-digit
    // year field in range.
    if (!std::isfinite(date) || std::fabs(date) > 3e6)
        return "(invalid date)";
    // The whole part counts days; the fraction is the time of day counted
    // forward, also for negative values.
    double whole = std::trunc(date);
    double fraction = std::fabs(date - whole);
    // Rounding to whole seconds can reach 86400. For example, 0.9999999 rounds to 86400, and this
    // is carried into days, one step further from the epoch in the direction of the sign.
    int64_t seconds = std::llround(fraction * 86400.0);
    int64_t days = static_cast<int64_t>(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += date < 0 ? -1 : 1;
    }
    int64_t y = 0;
    unsigned m = 0, d = 0;
    // Negative dates keep a positive time of day: -1.25 gives days -1 and 21600 seconds, so
    // 1899-12-29 06:00:00.
    CivilFromDays(kDateEpoch + days, y, m, d);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                  static_cast<long long>(y), m, d, static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return buf;
}

bool ParseDate(const std::string& text, vm::DATE& out)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = ' ';
    int used = 0;
    // %n records how many characters the date used. The string is either exactly the date or the
    // date plus exactly one separator and time, so trailing text is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3)
        return false;
    if (static_cast<std::size_t>(used) != text.size()) {
        int more = 0;
        // For "2031-06-15T12:00:00", used is 10, the separator is 'T', more is 9, and 10 + 9
        // matches the length of 19.
        if (std::sscanf(text.c_str() + used, "%c%2d:%2d:%2d%n", &sep, &h, &mi, &s, &more) != 4 ||
            (sep != ' ' && sep != 'T') || static_cast<std::size_t>(used + more) != text.size()) {
            return false;
        }
    }
    // Years below 100 are refused. Days are only checked against 31, not against the month's own
    // length.
    if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 59 || h < 0 || mi < 0 || s < 0) {
        return false;
    }
    int64_t days =
        DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kDateEpoch;
    double fraction = (h * 3600 + mi * 60 + s) / 86400.0;
    // Before 1899-12-30 the fraction still counts forward from midnight.
    out = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return true;
}

std::string VarTypeName(vm::VARTYPE vt)
{
    std::string base;
    // Flag bits are masked off for the switch, and BYREF is the only flag added back to the name,
    // so VT_BYREF | VT_I4 prints as "I4|BYREF".
    switch (vt & vm::VT_TYPEMASK) {
    case vm::VT_EMPTY: base = "EMPTY"; break;
    case vm::VT_NULL: base = "NULL"; break;
    case vm::VT_I2: base = "I2"; break;
    case vm::VT_I4: base = "I4"; break;
    case vm::VT_R4: base = "R4"; break;
    case vm::VT_R8: base = "R8"; break;
    case vm::VT_DATE: base = "DATE"; break;
    case vm::VT_BSTR: base = "BSTR"; break;
    case vm::VT_DISPATCH: base = "DISPATCH"; break;
    case vm::VT_ERROR: base = "ERROR"; break;
    case vm::VT_BOOL: base = "BOOL"; break;
    case vm::VT_VARIANT: base = "VARIANT"; break;
    case vm::VT_UNKNOWN: base = "UNKNOWN"; break;
    case vm::VT_I1: base = "I1"; break;
    case vm::VT_UI1: base = "UI1"; break;
    case vm::VT_UI2: base = "UI2"; break;
    case vm::VT_UI4: base = "UI4"; break;
    case vm::VT_I8: base = "I8"; break;
    case vm::VT_UI8: base = "UI8"; break;
    case vm::VT_INT: base = "INT"; break;
    case vm::VT_UINT: base = "UINT"; break;
    default: base = "VT_" + std::to_string(vt & vm::VT_TYPEMASK);
    }
    if (vt & vm::VT_BYREF)
        base += "|BYREF";
    return base;
}

namespace {
// The variant a by-reference variant points at, or the variant itself.
const vm::VARIANT& Deref(const vm::VARIANT& value)
{
    // Only the exact VT_BYREF | VT_VARIANT form is followed, and only one level deep; the inner
    // variant may itself be by reference, which the callers then check.
    if (value.vt == (vm::VT_BYREF | vm::VT_VARIANT) && value.pvarVal != nullptr)
        return *value.pvarVal;
    return value;
}
} // namespace

std::string VariantText(const vm::VARIANT& in)
{
    const vm::VARIANT& v = Deref(in);
    const bool ref = (v.vt & vm::VT_BYREF) != 0;
    // A by-reference variant with a null pointer prints as a marker instead of being dereferenced.
    if (ref && v.byref == nullptr)
        return "(null reference)";
    switch (v.vt & vm::VT_TYPEMASK) {
    case vm::VT_EMPTY: return "(empty)";
    case vm::VT_NULL: return "(null)";
    case vm::VT_I2: return std::to_string(ref ? *v.piVal : v.iVal);
    case vm::VT_I4: return std::to_string(ref ? *v.plVal : v.lVal);
    case vm::VT_INT: return std::to_string(v.intVal);
    case vm::VT_UINT: return std::to_string(v.uintVal);
    case vm::VT_UI4: return std::to_string(v.ulVal);
    case vm::VT_I8: return std::to_string(v.llVal);
    case vm::VT_UI8: return std::to_string(v.ullVal);
    case vm::VT_I1: return std::to_string(v.cVal);
    case vm::VT_UI1: return std::to_string(v.bVal);
    case vm::VT_UI2: return std::to_string(v.uiVal);
    case vm::VT_R4: return std::to_string(v.fltVal);
    case vm::VT_R8: {
        char buf[40];
        // %.17g prints enough digits for the text to read back as the same double, unlike
        // to_string's six decimals used for R4 above.
        std::snprintf(buf, sizeof buf, "%.17g", ref ? *v.pdblVal : v.dblVal);
        return buf;
    }
    case vm::VT_DATE: return FormatDate(ref ? *v.pdate : v.date);
    case vm::VT_BSTR: return ToUtf8(ref ? *v.pbstrVal : v.bstrVal);
    case vm::VT_BOOL: return (ref ? *v.pboolVal : v.boolVal) != 0 ? "true" : "false";
    case vm::VT_ERROR: {
        char buf[16];
        // SCODE shown as eight hex digits; "0x" plus eight digits plus the terminator fits in 16
        // bytes.
        std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(v.scode));
        return buf;
    }
    default: {
        std::string name = "(";
        name += VarTypeName(v.vt);
        name += ')';
        return name;
    }
    }
}

Json VariantJson(const vm::VARIANT& in)
{
    const vm::VARIANT& v = Deref(in);
    const bool ref = (v.vt & vm::VT_BYREF) != 0;
    if (ref && v.byref == nullptr)
        return Json::Null();
    // Types without a case here, including DATE, BSTR, ERROR and UI8, become JSON strings of their
    // VariantText form, so a date appears in the same formatted text.
    switch (v.vt & vm::VT_TYPEMASK) {
    case vm::VT_EMPTY:
    case vm::VT_NULL: return Json::Null();
    case vm::VT_I2: return Json::Integer(ref ? *v.piVal : v.iVal);
    case vm::VT_I4: return Json::Integer(ref ? *v.plVal : v.lVal);
    case vm::VT_INT: return Json::Integer(v.intVal);
    case vm::VT_UINT: return Json::Integer(v.uintVal);
    case vm::VT_UI4: return Json::Integer(v.ulVal);
    case vm::VT_I8: return Json::Integer(v.llVal);
    case vm::VT_I1: return Json::Integer(v.cVal);
    case vm::VT_UI1: return Json::Integer(v.bVal);
    case vm::VT_UI2: return Json::Integer(v.uiVal);
    case vm::VT_R8: return Json::Number(ref ? *v.pdblVal : v.dblVal);
    case vm::VT_R4: return Json::Number(v.fltVal);
    case vm::VT_BOOL: return Json::Bool((ref ? *v.pboolVal : v.boolVal) != 0);
    default: return Json::String(VariantText(v));
    }
}

void ParseArgument(const std::string& word, vm::VARIANT& out, bool& byRef)
{
    std::string text = word;
    byRef = false;
    // "ref:" is removed once and only reported through byRef; the caller builds the by-reference
    // wrapper.
    if (text.compare(0, 4, "ref:") == 0) {
        byRef = true;
        text = text.substr(4);
    }
    std::string type, value = text;
    // A prefix counts only when it names a known type. "a:b" stays the string "a:b", and
    // "str:null" gives the string "null".
    if (auto colon = text.find(':'); colon != std::string::npos) {
        std::string prefix = text.substr(0, colon);
        static const char* const kTypes[] = {"str", "int", "long", "double", "bool", "date"};
        for (const char* known : kTypes) {
            if (prefix == known) {
                type = prefix;
                value = text.substr(colon + 1);
            }
        }
    } else if (text == "null" || text == "empty" || text == "missing") {
        type = text;
    }
    vm::VariantInit(&out);
    if (type.empty() || type == "str") {
        Bstr s(value);
        out.vt = vm::VT_BSTR;
        // Ownership of the BSTR passes to the variant, and s no longer frees it when it goes out
        // of scope.
        out.bstrVal = s.Release(); // the variant owns it now
        return;
    }
    if (type == "int" || type == "long") {
        errno = 0;
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hex and leading-0 octal, so "int:0x10" gives 16. errno is
        // cleared first so a leftover ERANGE does not refuse a valid value.
        long long n = std::strtoll(value.c_str(), &end, 0);
        if (value.empty() || *end != 0 || errno == ERANGE)
            throw UsageError("not an integer: " + word);
        // int and long behave the same: a value that fits in 32 bits becomes I4, and anything
        // wider becomes I8.
        if (n >= INT32_MIN && n <= INT32_MAX) {
            out.vt = vm::VT_I4;
            out.lVal = static_cast<vm::LONG>(n);
        } else {
            out.vt = vm::VT_I8;
            out.llVal = n;
        }
        return;
    }
    if (type == "double") {
        errno = 0;
        char* end = nullptr;
        double d = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != 0 || errno == ERANGE)
            throw UsageError("not a number: " + word);
        out.vt = vm::VT_R8;
        out.dblVal = d;
        return;
    }
    if (type == "bool") {
        out.vt = vm::VT_BOOL;
        if (value == "true" || value == "1" || value == "yes") {
            out.boolVal = VARIANT_TRUE;
        } else if (value == "false" || value == "0" || value == "no") {
            out.boolVal = VARIANT_FALSE;
        } else {
            throw UsageError("not a flag (true or false): " + word);
        }
        return;
    }
    if (type == "date") {
        vm::DATE d = 0;
        if (!ParseDate(value, d))
            throw UsageError("not a date (YYYY-MM-DD[ HH:MM:SS]): " + word);
        out.vt = vm::VT_DATE;
        out.date = d;
        return;
    }
    if (type == "null") {
        out.vt = vm::VT_NULL;
        return;
    }
    if (type == "empty") {
        // VariantInit already made the variant VT_EMPTY.
        return;
    }
    // missing: an optional argument left out, as script hosts pass it.
    out.vt = vm::VT_ERROR;
    out.scode = DISP_E_PARAMNOTFOUND;
}

} // namespace velmora_cli
