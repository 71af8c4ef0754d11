// The enrolment check: see enroll.h.
#include "checker/enroll.h"

#include "checker/armour.h"
#include "checker/decode_request.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

EPkcs10CheckResult CheckEnrollRequest(std::string request, const SubjectValues& expected,
                                      bool verify)
{
    StripArmour(request);
    SubjectValues found;
    const EPkcs10CheckResult decoded = DecodeRequest(request.c_str(), found, nullptr, verify);
    if (decoded != chkOK)
        return decoded;
    return CompareSubjectValues(expected, found);
}

bool ExtractRequestCommonName(std::string request, Quillet::CBuffer& commonName)
{
    StripArmour(request);
    SubjectValues found;
    if (DecodeRequest(request.c_str(), found, nullptr, false) != chkOK)
        return false;
    commonName = found.slots[slotCommonName];
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
