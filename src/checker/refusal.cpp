// Refusal texts: see refusal.h.
#include "checker/refusal.h"

#include <cstdio>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// Labels indexed by slot number, so their order has to follow the slot numbering: MismatchReason
// picks the label with the same index it uses for expected.slots and found.slots.
constexpr const char* kSlotLabels[kSubjectSlotCount] = {
    "common name",
    "organisational unit",
    "organisation",
    "locality",
    "e-mail address",
    "country",
    "user identifier (LumenUserID)",
    "legal-subject identifier (legalSubjectID)",
    "personal identifier (personalID)",
    "transaction limit (transactionLimit)",
};

} // namespace

void AppendReason(std::string* refusal, const std::string& reason)
{
    if (refusal == nullptr || reason.empty())
        return;
    // The separator goes only between reasons, so the first reason starts the text bare: "" then
    // "a" then "b" gives "a; b".
    if (!refusal->empty())
        *refusal += "; ";
    *refusal += reason;
}

std::string QuoteValue(const std::string& value)
{
    std::string out = "\"";
    // Reading each byte as unsigned char keeps bytes from 0x80 up out of the control-character
    // branch, so they are copied unchanged; for example "a<TAB>b" becomes "a\x09b" inside quotes.
    for (const unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            // Eight bytes hold the five characters of "\xNN" and the terminating zero.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string MismatchReason(EPkcs10CheckResult code, const SubjectValues& expected,
                           const SubjectValues& found, bool renewal)
{
    std::string text;
    // Every slot is scanned and later matches overwrite text, so the last slot whose kSlotMismatch
    // entry equals code supplies the sentence; a code that matches no slot leaves text empty.
    for (uint32_t slot = 0; slot < kSubjectSlotCount; ++slot) {
        if (kSlotMismatch[slot] != code)
            continue;
        const std::string want = expected.slots[slot].GetString();
        const std::string have = found.slots[slot].GetString();
        text = std::string(kSlotLabels[slot]) + " differs: " +
            (renewal ? "the old certificate holds " + QuoteValue(want) + ", the request " +
                     QuoteValue(have)
                     : "expected " + QuoteValue(want) + ", found " + QuoteValue(have));
    }
    // A custom value running on into the next key ("42\nlegalSubjectID: 1"
    // read as one line) is a text whose line breaks were lost.
    static const char* const keys[] = {
        "LumenUserID: ", "legalSubjectID: ", "personalID: ", "transactionLimit: "};
    // Checks only the custom slots, from slotUserId to the end, whatever code was; a note follows
    // the mismatch sentence, or opens the text when text is empty.
    for (uint32_t slot = slotUserId; slot < kSubjectSlotCount; ++slot) {
        const std::string value = found.slots[slot].GetString();
        for (const char* key : keys) {
            if (value.find(key) == std::string::npos)
                continue;
            AppendReason(&text,
                         std::string("the ") + kSlotLabels[slot] + " " + QuoteValue(value) +
                             " runs on into the next key: the custom-attribute text lost its line "
                             "breaks (in an OpenSSL configuration file write the CPS value without "
                             "quotes; see docs/requests.md)");
            // At most one note per slot, even when its value contains several keys.
            break;
        }
    }
    return text;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
