// SubjectValues: the ten values of a request or certificate that the checks
// compare, and the comparison itself.
//
// Every slot is narrow zero-terminated text in a CBuffer whose length counts
// the terminator: an absent value is the one-byte empty string, never an
// empty buffer. A slot is "set" when it holds a non-empty string.
#pragma once

#include "checker/check_result.h"
#include "quillet/buffer.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora {

enum ESubjectSlot : uint32_t {
    slotCommonName = 0,
    slotOrgUnit = 1,
    slotOrganization = 2,
    slotLocality = 3,
    slotEmail = 4,
    slotCountry = 5,
    slotUserId = 6,
    slotLegalSubjectId = 7,
    slotPersonalId = 8,
    slotTransactionLimit = 9,
};

inline constexpr uint32_t kSubjectSlotCount = 10;

// The code a difference in each slot yields, in slot order. The slot order is
// also the comparison order, so organisational unit is compared before
// organisation although its code is the higher one.
inline constexpr EPkcs10CheckResult kSlotMismatch[kSubjectSlotCount] = {
    chkInvalidCN,         chkInvalidOU,
    chkInvalidO,          chkInvalidL,
    chkInvalidE,          chkInvalidC,
    chkInvalidUserID,     chkInvalidLegalSubjectID,
    chkInvalidPersonalID, chkInvalidTransactionLimit,
};

class SubjectValues {
public:
    // Every slot the empty string.
    SubjectValues();

    void Clear();
    [[nodiscard]] bool IsSet(uint32_t slot) const noexcept { return slots[slot].GetLength() > 1; }
    // Stores n bytes of text (terminated here; the text ends at an embedded zero).
    void Set(uint32_t slot, const char* text, uint32_t n);
    void Set(uint32_t slot, const char* text);
    const char* Get(uint32_t slot) const noexcept { return slots[slot].GetString(); }

    Quillet::CBuffer slots[kSubjectSlotCount];
};

// Compares the slots as zero-terminated strings, byte for byte and
// case-sensitively, in slot order; the first difference decides the code.
// chkOK when all ten are equal.
[[nodiscard]] EPkcs10CheckResult CompareSubjectValues(const SubjectValues& expected,
                                                      const SubjectValues& found) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora
