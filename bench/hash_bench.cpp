// MD5, SHA-1, SHA-256 and SHA-512 of this library against OpenSSL's
// libcrypto, over 64 B, 1 KiB and 1 MiB: one Init, Update, Final per
// iteration. OpenSSL's low-level calls run the same block function as its
// EVP digests, without the EVP context. For SHA-256 and SHA-512 on OpenSSL's
// integer code, mask its SHA extensions and AVX2 paths as well as SSSE3:
// OPENSSL_ia32cap="~0x20000000000:~0x20000020" (see bench_main.cpp).
#include "quillet/md5.h"
#include "quillet/sha1.h"
#include "quillet/sha2.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

namespace {

using Kestrav::Platform::Security::Crypto::Quillet::CMD5;
using Kestrav::Platform::Security::Crypto::Quillet::CSHA1;
using Kestrav::Platform::Security::Crypto::Quillet::CSHA256;
using Kestrav::Platform::Security::Crypto::Quillet::CSHA512;

// Returns n bytes where byte k is (k*131+7) mod 256, starting 7, 138, 13. The input is
// deterministic, so both libraries hash identical data.
std::vector<uint8_t> Input(int64_t n)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<uint8_t>(k * 131 + 7);
    return bytes;
}

// THash must provide Init, Update with a 32-bit length, Final, and kDigestSize. The largest input,
// 1 MiB, fits in the 32-bit length.
template <class THash>
void Quillet(benchmark::State& state)
{
    const auto input = Input(state.range(0));
    THash hash;
    uint8_t digest[THash::kDigestSize];
    for (auto _ : state) {
        // Init on every iteration makes each iteration a full, independent digest of the whole
        // input.
        hash.Init();
        hash.Update(input.data(), static_cast<uint32_t>(input.size()));
        hash.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    // The bytes processed are iterations times input size. For example, 1000 iterations at 1024
    // bytes report 1,024,000 bytes, which gives the throughput column.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OpenSSL_MD5(benchmark::State& state)
{
    const auto input = Input(state.range(0));
    MD5_CTX context;
    uint8_t digest[MD5_DIGEST_LENGTH];
    for (auto _ : state) {
        MD5_Init(&context);
        // Unlike the template, the libcrypto calls take the length as size_t.
        MD5_Update(&context, input.data(), input.size());
        MD5_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OpenSSL_SHA1(benchmark::State& state)
{
    const auto input = Input(state.range(0));
    SHA_CTX context;
    uint8_t digest[SHA_DIGEST_LENGTH];
    for (auto _ : state) {
        SHA1_Init(&context);
        SHA1_Update(&context, input.data(), input.size());
        SHA1_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OpenSSL_SHA256(benchmark::State& state)
{
    const auto input = Input(state.range(0));
    SHA256_CTX context;
    uint8_t digest[SHA256_DIGEST_LENGTH];
    for (auto _ : state) {
        SHA256_Init(&context);
        SHA256_Update(&context, input.data(), input.size());
        SHA256_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OpenSSL_SHA512(benchmark::State& state)
{
    const auto input = Input(state.range(0));
    SHA512_CTX context;
    uint8_t digest[SHA512_DIGEST_LENGTH];
    for (auto _ : state) {
        SHA512_Init(&context);
        SHA512_Update(&context, input.data(), input.size());
        SHA512_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// With padding and the length field, a 64-byte input takes two compression blocks for MD5, SHA-1
// and SHA-256, but only one 128-byte block for SHA-512. The largest size, 1 << 20, is 1,048,576
// bytes.
void Sizes(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(1024)->Arg(1 << 20); }

BENCHMARK(Quillet<CMD5>)->Name("MD5/velmora")->Apply(Sizes);
BENCHMARK(OpenSSL_MD5)->Name("MD5/openssl")->Apply(Sizes);
BENCHMARK(Quillet<CSHA1>)->Name("SHA1/velmora")->Apply(Sizes);
BENCHMARK(OpenSSL_SHA1)->Name("SHA1/openssl")->Apply(Sizes);
BENCHMARK(Quillet<CSHA256>)->Name("SHA256/velmora")->Apply(Sizes);
BENCHMARK(OpenSSL_SHA256)->Name("SHA256/openssl")->Apply(Sizes);
BENCHMARK(Quillet<CSHA512>)->Name("SHA512/velmora")->Apply(Sizes);
BENCHMARK(OpenSSL_SHA512)->Name("SHA512/openssl")->Apply(Sizes);

} // namespace
