// ECDSA verification of this library against OpenSSL's libcrypto on the
// same keys, digests and DER signatures, for P-256 (SHA-256 digest) and
// P-384 (SHA-384 digest). "verify" is the verification with a key read
// beforehand; "read_and_verify" also reads the SubjectPublicKeyInfo each
// time (with the on-curve check), as a request check does with each new
// request's key. The keys and signatures are made once by libcrypto.
#include "quillet/ecdsa.h"

#include <benchmark/benchmark.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

using namespace Kestrav::Platform::Security::Crypto::Quillet;

// Holds one curve's test material, shared by all four benchmarks for that curve. It contains
// libcrypto's key, the DER SubjectPublicKeyInfo this library reads, a fixed digest, and a DER
// signature over it.
struct Fixture {
    EC_KEY* openssl = nullptr;
    std::vector<uint8_t> spki;
    std::vector<uint8_t> digest;
    std::vector<uint8_t> signature;
};

// range(0): 256 or 384.
const Fixture& FixtureOf(int bits)
{
    // The static map builds each curve's fixture once per process. References to map elements stay
    // valid as other entries are added, so the returned reference stays good.
    static std::map<int, Fixture> fixtures;
    auto it = fixtures.find(bits);
    if (it != fixtures.end())
        return it->second;
    Fixture& f = fixtures[bits];
    // Any argument other than 256 selects P-384.
    f.openssl = EC_KEY_new_by_curve_name(bits == 256 ? NID_X9_62_prime256v1 : NID_secp384r1);
    if (f.openssl == nullptr || EC_KEY_generate_key(f.openssl) != 1)
        std::abort();
    unsigned char* der = nullptr;
    const int n = i2d_EC_PUBKEY(f.openssl, &der);
    if (n <= 0)
        std::abort();
    f.spki.assign(der, der + n);
    OPENSSL_free(der);
    // The digest length is the curve size in bytes: 32 for 256 (a SHA-256 size) and 48 for 384 (a
    // SHA-384 size). Byte k is (k*37+11) mod 256, so the first bytes are 11, 48 and 85.
    f.digest.resize(static_cast<std::size_t>(bits / 8));
    for (std::size_t k = 0; k < f.digest.size(); ++k)
        f.digest[k] = static_cast<uint8_t>(k * 37 + 11);
    // ECDSA_size gives the largest possible DER signature. The buffer is cut to the length
    // actually written after signing.
    f.signature.resize(static_cast<std::size_t>(ECDSA_size(f.openssl)));
    unsigned int length = 0;
    if (ECDSA_sign(0, f.digest.data(), static_cast<int>(f.digest.size()), f.signature.data(),
                   &length, f.openssl) != 1)
        std::abort();
    f.signature.resize(length);
    return f;
}

EPKResult VelmoraVerify(const CEcPublicKey& key, const Fixture& f)
{
    return key.Verify(f.digest.data(), static_cast<uint32_t>(f.digest.size()), f.signature.data(),
                      static_cast<uint32_t>(f.signature.size()));
}

int OpenSslVerify(EC_KEY* key, const Fixture& f)
{
    return ECDSA_verify(0, f.digest.data(), static_cast<int>(f.digest.size()), f.signature.data(),
                        static_cast<int>(f.signature.size()), key);
}

// The key is read once, outside the loop, so only verification is timed.
void Verify_Velmora(benchmark::State& state)
{
    const Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
    CEcPublicKey key;
    if (!key.ReadSubjectPublicKeyInfo(f.spki.data(), static_cast<uint32_t>(f.spki.size())))
        state.SkipWithError("read failed");
    for (auto _ : state) {
        const EPKResult r = VelmoraVerify(key, f);
        if (r != pkOK)
            state.SkipWithError("verify failed");
        benchmark::DoNotOptimize(r);
    }
}

void Verify_OpenSSL(benchmark::State& state)
{
    const Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const int r = OpenSslVerify(f.openssl, f);
        if (r != 1)
            state.SkipWithError("verify failed");
        benchmark::DoNotOptimize(r);
    }
}

// The key object is built and read inside the loop. Parsing and the on-curve check are therefore
// timed on every iteration, together with the verification.
void ReadAndVerify_Velmora(benchmark::State& state)
{
    const Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CEcPublicKey key;
        if (!key.ReadSubjectPublicKeyInfo(f.spki.data(), static_cast<uint32_t>(f.spki.size())) ||
            VelmoraVerify(key, f) != pkOK)
            state.SkipWithError("verify failed");
    }
}

void ReadAndVerify_OpenSSL(benchmark::State& state)
{
    const Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const unsigned char* p = f.spki.data();
        // Each iteration decodes a new EC_KEY from the same DER and frees it after verifying.
        EC_KEY* key = d2i_EC_PUBKEY(nullptr, &p, static_cast<long>(f.spki.size()));
        if (key == nullptr || OpenSslVerify(key, f) != 1)
            state.SkipWithError("verify failed");
        EC_KEY_free(key);
    }
}

// Both curve sizes are reported in microseconds.
void Curves(benchmark::internal::Benchmark* b)
{
    b->Arg(256)->Arg(384)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Verify_Velmora)->Name("ECDSA_verify/velmora")->Apply(Curves);
BENCHMARK(Verify_OpenSSL)->Name("ECDSA_verify/openssl")->Apply(Curves);
BENCHMARK(ReadAndVerify_Velmora)->Name("ECDSA_read_and_verify/velmora")->Apply(Curves);
BENCHMARK(ReadAndVerify_OpenSSL)->Name("ECDSA_read_and_verify/openssl")->Apply(Curves);

} // namespace
