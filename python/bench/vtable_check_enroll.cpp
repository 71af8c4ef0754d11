// The baseline of check_enroll_overhead.py: CheckEnroll called through the
// vtable from C++, with the eleven BSTRs allocated and freed on every call as
// a host that receives new values each time does.
//
//   vtable_check_enroll REQUEST_FILE CALLS VERIFY(0|1) VALUE...(10)
// prints the median nanoseconds per call over five rounds.
#include <velmora/holders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vm = Kestrav::Platform::Security::Crypto::Velmora;

int main(int argc, char** argv)
{
    if (argc != 14)
        return 2;
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    const std::u16string request = vm::Utf8ToUtf16(text.str());
    const long calls = std::atol(argv[2]);
    const vm::VARIANT_BOOL verify = argv[3][0] == '1' ? vm::VARIANT_TRUE : vm::VARIANT_FALSE;
    // The parameter order of CheckEnroll: UserId, CommonName, Organization,
    // OrgUnit, Locality, Email, Country, LegalSubjectId, PersonalId, TransactionLimit.
    std::vector<std::u16string> values;
    for (int i = 4; i < 14; ++i)
        values.push_back(vm::Utf8ToUtf16(argv[i]));
    vm::TComPtr<vm::IPkcs10Checker> checker;
    if (vm::FAILED(vm::CreateInstance(vm::CLSID_Pkcs10Checker, vm::IID_IPkcs10Checker, checker)))
        return 1;
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < calls; ++i) {
            vm::EPkcs10CheckResult result = vm::chkOK;
            checker->CheckEnroll(vm::CBstr(request), vm::CBstr(values[0]), vm::CBstr(values[1]),
                                 vm::CBstr(values[2]), vm::CBstr(values[3]), vm::CBstr(values[4]),
                                 vm::CBstr(values[5]), vm::CBstr(values[6]), vm::CBstr(values[7]),
                                 vm::CBstr(values[8]), vm::CBstr(values[9]), verify, &result);
            if (result != vm::chkOK)
                return 1;
        }
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        rounds.push_back(took.count() / static_cast<double>(calls));
    }
    std::sort(rounds.begin(), rounds.end());
    std::printf("%.0f\n", rounds[2]);
    return 0;
}
