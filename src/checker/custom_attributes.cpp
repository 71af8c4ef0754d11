// The custom-attribute text: see custom_attributes.h.
#include "checker/custom_attributes.h"

#include "checker/refusal.h"
#include "checker/text_value.h"
#include "quillet/certificate_policies.h"
#include "quillet/directory_string.h"
#include "quillet/extension.h"
#include "quillet/oids.h"

#include <cstring>
#include <string_view>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using namespace Quillet;

namespace {

// Pairs a key, as it must appear before the ": " of a line, with the subject slot that its value
// fills.
struct CustomKey {
    std::string_view key;
    ESubjectSlot slot;
};

// The four keys are distinct, so a whole-key comparison matches at most one entry, and the order
// of the table does not matter.
constexpr CustomKey kCustomKeys[] = {
    {"LumenUserID", slotUserId},
    {"legalSubjectID", slotLegalSubjectId},
    {"personalID", slotPersonalId},
    {"transactionLimit", slotTransactionLimit},
};

// notFound lets the caller go on to the next policy; found and refused both end the whole search.
enum class ESearch { notFound, found, refused };

// The text of the first CPS qualifier of the policy that is a directory
// string. A text holding a zero character ends the search unsuccessfully:
// the lines after the zero would go unread.
ESearch FindInPolicy(const CPolicyInformation& policy, CBuffer& text)
{
    CASN1Cursor qualifiers(policy.policyQualifiers);
    CASN1Element member;
    while (qualifiers.Next(member)) {
        CPolicyQualifierInfo qualifier;
        // A qualifier that does not decode, or whose identifier is not CPS, is passed over, and
        // the next one is tried.
        if (!ReadQualifier(qualifier, member) ||
            !qualifier.policyQualifierId.EqualsString(Oid::IdQtCps))
            continue;
        // The directory-string read only tests the value's type; the text itself is taken by
        // ReadTextValue below.
        CDirectoryString value;
        if (!value.Read(qualifier.qualifier))
            continue;
        // Once a CPS directory string is met, a text that ReadTextValue refuses is not skipped: it
        // stops the search as refused rather than trying later qualifiers.
        if (!ReadTextValue(qualifier.qualifier, text))
            return ESearch::refused;
        return ESearch::found;
    }
    return ESearch::notFound;
}

} // namespace

bool FindPolicyText(const CASN1Element& extensions, CBuffer& text)
{
    // Each extension, policy and qualifier is visited once, in order.
    CASN1Cursor members(extensions);
    CASN1Element member;
    while (members.Next(member)) {
        CExtension extension;
        CASN1Element policies;
        // An extension that does not decode, or is not certificatePolicies, is passed over; so is
        // one whose policies yield no text, and the search goes on with the next extension.
        if (!ReadExtension(extension, member) || !ReadCertificatePolicies(policies, extension))
            continue;
        CASN1Cursor policyMembers(policies);
        CASN1Element policyMember;
        while (policyMembers.Next(policyMember)) {
            CPolicyInformation policy;
            if (!ReadPolicy(policy, policyMember) ||
                !policy.policyIdentifier.EqualsString(Oid::IdPe))
                continue;
            const ESearch search = FindInPolicy(policy, text);
            // The first found or refused outcome decides the result: found gives true, and refused
            // gives false even if a later policy would hold a usable text.
            if (search != ESearch::notFound)
                return search == ESearch::found;
        }
    }
    return false;
}

bool ParseCustomAttributes(SubjectValues& values, const CBuffer& text, std::string* reason)
{
    // Empty lines are counted too, so the number in a reason is the line's position in the text,
    // starting at 1.
    uint32_t lineNumber = 0;
    const char* data = text.GetString();
    const std::string_view all(data, std::strlen(data));
    // Lines fill a copy, so a failure on a later line leaves the caller's values untouched; the
    // copy is committed only after the last line.
    SubjectValues parsed = values;

    std::size_t pos = 0;
    for (;;) {
        // The line runs to the next LF or the end. For example, "personalID: 42\n" gives the line
        // "personalID: 42", then an empty final line that is skipped, and then the loop ends.
        const std::size_t feed = all.find('\n', pos);
        const std::string_view line =
            all.substr(pos, feed == std::string_view::npos ? all.npos : feed - pos);
        ++lineNumber;
        // The quoted line is built only when a reason is wanted.
        const std::string where = reason != nullptr ? "custom-attribute line " +
                std::to_string(lineNumber) + " " + QuoteValue(std::string(line))
                                                    : std::string();
        if (!line.empty()) {
            const std::size_t separator = line.find(": ");
            if (separator == std::string_view::npos) {
                AppendReason(reason,
                             where + " is not \"key: value\" (a colon and a space after the key)");
                return false;
            }
            const std::string_view key = line.substr(0, separator);
            // The first ": " splits the line: "personalID: a: b" gives the key "personalID" and
            // the value "a: b". A CR before the LF stays in the value.
            const std::string_view value = line.substr(separator + 2);
            const CustomKey* match = nullptr;
            for (const CustomKey& candidate : kCustomKeys) {
                if (candidate.key == key)
                    match = &candidate;
            }
            if (match == nullptr) {
                AppendReason(reason,
                             where + ": unknown key " + QuoteValue(std::string(key)) +
                                 " (keys: LumenUserID, legalSubjectID, personalID, "
                                 "transactionLimit)");
                return false;
            }
            // The copy starts from the values passed in, so a slot those already have set is
            // refused here just like a key repeated in the text.
            if (parsed.IsSet(match->slot)) {
                AppendReason(reason, where + ": the key " + std::string(key) + " appears twice");
                return false;
            }
            // The value is passed with its length because it is not zero-terminated: it points
            // into the middle of the text.
            parsed.Set(match->slot, value.data(), static_cast<uint32_t>(value.size()));
        }
        // The last line has no LF after it, so the end of the text ends the loop.
        if (feed == std::string_view::npos)
            break;
        pos = feed + 1;
    }
    values = parsed;
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
