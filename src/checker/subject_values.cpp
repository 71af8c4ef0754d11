// SubjectValues: see subject_values.h.
#include "checker/subject_values.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora {

using Quillet::CBuffer;

// Delegates to Clear, so every slot starts as the one-byte empty string that IsSet reads as unset.
SubjectValues::SubjectValues() { Clear(); }

void SubjectValues::Clear()
{
    CBuffer empty = CBuffer::NewString(0);
    for (CBuffer& slot : slots)
        slot = empty;
}

void SubjectValues::Set(uint32_t slot, const char* text, uint32_t n)
{
    // Only a non-zero n is searched; an embedded zero cuts n to its offset, so "ab\0cd" with n = 5
    // stores "ab".
    const void* end = n != 0 ? std::memchr(text, 0, n) : nullptr;
    if (end != nullptr)
        n = static_cast<uint32_t>(static_cast<const char*>(end) - text);
    CBuffer value = CBuffer::NewString(n);
    if (n != 0)
        std::memcpy(value.GetMutableData(), text, n);
    // slot is not range-checked here; it must be below kSubjectSlotCount.
    slots[slot] = value;
}

void SubjectValues::Set(uint32_t slot, const char* text)
{
    slots[slot].AssignString(text != nullptr ? text : "");
}

EPkcs10CheckResult CompareSubjectValues(const SubjectValues& expected,
                                        const SubjectValues& found) noexcept
{
    for (uint32_t slot = 0; slot < kSubjectSlotCount; ++slot) {
        // If the common name and the email both differ, slot 0 is reached first and chkInvalidCN
        // is returned.
        if (expected.slots[slot].DiffersFromString(found.slots[slot]))
            return kSlotMismatch[slot];
    }
    return chkOK;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
