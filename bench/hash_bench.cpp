// MD5 and SHA-1 of this library against OpenSSL's libcrypto, over 64 B,
// 1 KiB and 1 MiB: one Init, Update, Final per iteration.
#include "quillet/md5.h"
#include "quillet/sha1.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

namespace {

using Kestrav::Platform::Security::Crypto::Quillet::CMD5;
using Kestrav::Platform::Security::Crypto::Quillet::CSHA1;

std::vector<uint8_t> Input(int64_t n)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<uint8_t>(k * 131 + 7);
    return bytes;
}

template <class THash>
void Quillet(benchmark::State& state)
{
    const auto input = Input(state.range(0));
    THash hash;
    uint8_t digest[THash::kDigestSize];
    for (auto _ : state) {
        hash.Init();
        hash.Update(input.data(), static_cast<uint32_t>(input.size()));
        hash.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OpenSSL_MD5(benchmark::State& state)
{
    const auto input = Input(state.range(0));
    MD5_CTX context;
    uint8_t digest[MD5_DIGEST_LENGTH];
    for (auto _ : state) {
        MD5_Init(&context);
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

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(1024)->Arg(1 << 20); }

BENCHMARK(Quillet<CMD5>)->Name("MD5/velmora")->Apply(Sizes);
BENCHMARK(OpenSSL_MD5)->Name("MD5/openssl")->Apply(Sizes);
BENCHMARK(Quillet<CSHA1>)->Name("SHA1/velmora")->Apply(Sizes);
BENCHMARK(OpenSSL_SHA1)->Name("SHA1/openssl")->Apply(Sizes);

} // namespace
