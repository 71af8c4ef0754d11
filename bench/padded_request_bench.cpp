// The enrolment check of requests padded with n elements the checks walk
// past (empty RDN sets, dummy attributes, extensions, policies, qualifiers;
// see tests/checker/padded_requests.h), for n from 1 000 to 64 000: the cost
// per request must grow linearly with n. Each padded request is signed anew
// with the holder key, so the whole check runs, signature included. As a
// reference, OpenSSL's libcrypto parses and verifies the same requests and
// takes out their extension list (without decoding the policies inside, so
// the policy and qualifier rows do less work there).
#include "../tests/checker/padded_requests.h"
#include "checker/enroll.h"
#include "checker/subject_values.h"
#include "quillet/base64.h"

#include <benchmark/benchmark.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace V = Kestrav::Platform::Security::Crypto::Velmora;
namespace Q = Kestrav::Platform::Security::Crypto::Quillet;
using PaddedRequests::EPadding;

std::string Fixture(const char* name)
{
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/tests/data/checker/" + name,
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bytes of a PEM text: the Base64 of every line that is not an armour line.
Q::CBuffer PemBytes(const std::string& pem)
{
    std::istringstream in(pem);
    std::string line;
    std::string body;
    while (std::getline(in, line)) {
        if (line.rfind("-----", 0) != 0)
            body += line;
    }
    Q::CBuffer bytes;
    if (!Q::DecodeBase64(bytes, body.c_str()))
        std::abort(); // a broken fixture
    return bytes;
}

// The DER of the full 1024-bit request padded with n elements and signed anew.
Q::CBuffer PaddedRequest(EPadding padding, uint32_t n)
{
    Q::CRSASignature key(nullptr);
    if (key.ImportPrivateKey(PemBytes(Fixture("holder-1024.key"))) != Q::pkOK)
        std::abort(); // a broken fixture
    return PaddedRequests::PadRequest(PemBytes(Fixture("full-sha1-1024.pem")), padding, n, key);
}

// The values the fixture carries, in slot order.
constexpr const char* kExpected[V::kSubjectSlotCount] = {
    "Ann Example", "Unit", "Org", "Town", "ann@example.org", "SI", "42", "1234", "99", "1000",
};

void Quillet_CheckEnrollPadded(benchmark::State& state, EPadding padding)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const Q::CBuffer der = PaddedRequest(padding, n);
    Q::CBuffer base64;
    Q::EncodeBase64(base64, der);
    const std::string text = base64.GetString();
    V::SubjectValues expected;
    for (uint32_t slot = 0; slot < V::kSubjectSlotCount; ++slot)
        expected.Set(slot, kExpected[slot]);
    if (V::CheckEnrollRequest(text, expected, true) != V::chkOK) {
        state.SkipWithError("the padded request does not check");
        return;
    }
    for (auto _ : state) {
        V::EPkcs10CheckResult code = V::CheckEnrollRequest(text, expected, true);
        benchmark::DoNotOptimize(code);
    }
    state.SetComplexityN(n);
    state.counters["request_bytes"] = static_cast<double>(text.size());
}

// d2i_X509_REQ, the self-signature and the extension list; no subject rules.
void OpenSSL_ParsePadded(benchmark::State& state, EPadding padding)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const Q::CBuffer der = PaddedRequest(padding, n);
    const auto work = [&der] {
        const unsigned char* cursor = der.GetData();
        X509_REQ* request = d2i_X509_REQ(nullptr, &cursor, static_cast<long>(der.GetLength()));
        if (request == nullptr)
            return false;
        EVP_PKEY* key = X509_REQ_get0_pubkey(request);
        bool ok = key != nullptr && X509_REQ_verify(request, key) == 1;
        STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request);
        ok = ok && extensions != nullptr;
        sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
        X509_REQ_free(request);
        return ok;
    };
    if (!work()) {
        state.SkipWithError("the padded request does not parse");
        return;
    }
    for (auto _ : state) {
        bool ok = work();
        benchmark::DoNotOptimize(ok);
    }
    state.SetComplexityN(n);
}

} // namespace

#define VELMORA_PADDED_BENCH(function, kind)                                                       \
    BENCHMARK_CAPTURE(function, kind, EPadding::kind)                                              \
        ->Arg(1000)                                                                                \
        ->Arg(4000)                                                                                \
        ->Arg(16000)                                                                               \
        ->Arg(64000)                                                                               \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Complexity(benchmark::oN)

VELMORA_PADDED_BENCH(Quillet_CheckEnrollPadded, rdns);
VELMORA_PADDED_BENCH(Quillet_CheckEnrollPadded, attributes);
VELMORA_PADDED_BENCH(Quillet_CheckEnrollPadded, extensions);
VELMORA_PADDED_BENCH(Quillet_CheckEnrollPadded, policies);
VELMORA_PADDED_BENCH(Quillet_CheckEnrollPadded, qualifiers);
VELMORA_PADDED_BENCH(OpenSSL_ParsePadded, rdns);
VELMORA_PADDED_BENCH(OpenSSL_ParsePadded, attributes);
VELMORA_PADDED_BENCH(OpenSSL_ParsePadded, extensions);
VELMORA_PADDED_BENCH(OpenSSL_ParsePadded, policies);
VELMORA_PADDED_BENCH(OpenSSL_ParsePadded, qualifiers);
