// Fuzzes CASN1Element::Decode, the walk over children and the typed readers.
// Properties: no crash or out-of-bounds read, a failed reader leaves its
// target unchanged, and decoding is stable: the re-encoding of anything that
// decodes decodes again to the same element and re-encodes identically.
#include "quillet/asn1_element.h"

#include <cstdlib>
#include <initializer_list>

using namespace Kestrav::Platform::Security::Crypto::Quillet;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

CASN1Element Sentinel()
{
    CASN1Element element(0x24, "keep", 4);
    element.indefinite = true;
    return element;
}

// Decode -> Encode -> Decode -> Encode must be a fixed point after one step.
void CheckStable(const CASN1Element& element)
{
    CBuffer once;
    element.Encode(once);
    CASN1Element again;
    Check(again.Decode(once));
    Check(again == element);
    CBuffer twice;
    again.Encode(twice);
    Check(twice == once);
}

void ReadTyped(const CASN1Element& element)
{
    for (const bool before : {false, true}) {
        bool value = before;
        if (!ReadBoolean(element, value))
            Check(value == before);
    }

    const CBuffer keep("keep", 4);
    CBuffer octets = keep;
    if (ReadOctetString(element, octets))
        Check(octets == element.content);
    else
        Check(octets.GetData() == keep.GetData());

    CBitString bits;
    bits.bytes = keep;
    bits.unusedBits = 9;
    if (bits.Read(element)) {
        Check(bits.unusedBits < 8);
        Check(bits.Write() == element);
    } else {
        Check(bits.bytes.GetData() == keep.GetData() && bits.unusedBits == 9);
    }
}

// Visits every element below a decoded one; budget bounds the work on wide
// inputs, since each GetChild walks the content from its start.
void Walk(const CASN1Element& element, uint32_t depth, uint32_t& budget)
{
    Check(depth <= CASN1Element::kMaxDepth);
    ReadTyped(element);
    const uint32_t count = element.GetChildCount();
    if (!element.IsConstructed())
        Check(count == 0);
    for (uint32_t i = 0; i < count && budget > 0; ++i, --budget) {
        const CASN1Element child = element.GetChild(i);
        // Children of a validated element are valid elements themselves.
        CheckStable(child);
        Walk(child, depth + 1, budget);
    }
    Check(element.GetChild(count) == CASN1Element());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    CASN1Element element = Sentinel();
    if (!element.Decode(data, static_cast<uint32_t>(size))) {
        Check(element == Sentinel());
        // Content that was never validated is still walked safely.
        const CASN1Element raw(0x30, data, static_cast<uint32_t>(size));
        uint32_t budget = 64;
        const uint32_t count = raw.GetChildCount();
        for (uint32_t i = 0; i < count && budget > 0; ++i, --budget)
            ReadTyped(raw.GetChild(i));
        return 0;
    }
    CheckStable(element);
    uint32_t budget = 4096;
    Walk(element, 1, budget);
    return 0;
}
