// The enrolment check: see enroll.h.
#include "checker/enroll.h"

#include "checker/armour.h"
#include "checker/decode_request.h"
#include "checker/refusal.h"

#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Classic policy; the reason is built and then discarded.
EPkcs10CheckResult CheckEnrollRequest(std::string request, const SubjectValues& expected,
                                      bool verify)
{
    std::string refusal;
    return CheckEnrollRequest(std::move(request), expected, verify, policyClassic, refusal);
}

EPkcs10CheckResult CheckEnrollRequest(std::string request, const SubjectValues& expected,
                                      bool verify, EAlgorithmPolicy policy, std::string& refusal)
{
    // Emptied first, so it holds only this call's reason.
    refusal.clear();
    // The request is taken by value, so stripping the armour does not touch the caller's text.
    StripArmour(request);
    SubjectValues found;
    const EPkcs10CheckResult decoded =
        DecodeRequest(request.c_str(), found, nullptr, verify, policy, &refusal);
    if (decoded != chkOK)
        return decoded;
    const EPkcs10CheckResult compared = CompareSubjectValues(expected, found);
    // On a mismatch, the comparison's reason takes the place of any text DecodeRequest left.
    if (compared != chkOK)
        refusal = MismatchReason(compared, expected, found, false);
    return compared;
}

// The reason is gathered and dropped.
bool ExtractRequestCommonName(std::string request, Quillet::CBuffer& commonName)
{
    std::string refusal;
    return ExtractRequestCommonName(std::move(request), commonName, refusal);
}

bool ExtractRequestCommonName(std::string request, Quillet::CBuffer& commonName,
                              std::string& refusal)
{
    refusal.clear();
    StripArmour(request);
    SubjectValues found;
    // With verify false and the classic policy, neither the signature nor its algorithm is
    // checked; the public key is not wanted.
    if (DecodeRequest(request.c_str(), found, nullptr, false, policyClassic, &refusal) != chkOK)
        return false;
    commonName = found.slots[slotCommonName];
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
