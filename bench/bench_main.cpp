// Entry of velmora_bench.
//
// OpenSSL picks its code paths from the CPU at load, and on x86-64 it hashes
// SHA-1 with SIMD or the SHA instructions when it can. The project's code is
// plain portable C++, so by default the program restarts itself once with
// OPENSSL_ia32cap masking SSSE3 (bit 41), which puts OpenSSL's SHA-1 on its
// plain integer code; MD5 and RSA are not affected by that bit. Run with
// OPENSSL_ia32cap already set (to any value, e.g. "~0") to choose yourself,
// or with --openssl-native to keep OpenSSL's own choice.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* kCapabilityVariable = "OPENSSL_ia32cap";
constexpr const char* kIntegerCodeMask = "~0x20000000000";

} // namespace

int main(int argc, char** argv)
{
    bool native = false;
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--openssl-native") == 0)
            native = true;
        else
            argv[kept++] = argv[k];
    }
    argc = kept;
    argv[argc] = nullptr;

#if defined(__x86_64__)
    if (!native && std::getenv(kCapabilityVariable) == nullptr) {
        setenv(kCapabilityVariable, kIntegerCodeMask, 1);
        execv("/proc/self/exe", argv);
        // Could not restart: measure with what OpenSSL chose.
        unsetenv(kCapabilityVariable);
    }
#endif
    const char* capability = std::getenv(kCapabilityVariable);
    benchmark::AddCustomContext(kCapabilityVariable,
                                capability != nullptr ? capability : "(native)");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
