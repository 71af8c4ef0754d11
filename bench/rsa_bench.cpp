// RSA of this library against OpenSSL's libcrypto on the same keys and
// inputs: PKCS#1 v1.5 verification (e = 65537) and OAEP encryption with
// 1024- and 2048-bit keys, and PKCS#1 v1.5 signing with the private key in
// Chinese-remainder form; the wide public path (CRSAPublicKey) verifying
// PKCS#1 v1.5 and RSASSA-PSS (SHA-256, MGF1-SHA-256, 32-byte salt)
// signatures with 2048-, 3072- and 4096-bit keys. The keys are made once by OpenSSL and imported
// here as PKCS#1 DER. OpenSSL keeps a Montgomery context per key and blinds
// its private operations (its defaults); this library keeps R^2 mod n with
// an imported public key, sets up its other Montgomery constants on every
// exponentiation, and does not blind.
#include "quillet/digest_info.h"
#include "quillet/rc4_generator.h"
#include "quillet/rsa_oaep.h"
#include "quillet/rsa_public_key.h"
#include "quillet/rsa_signature.h"
#include "quillet/sha1.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace Kestrav::Platform::Security::Crypto::Quillet;

// One key in both libraries, and a SHA-1 DigestInfo with its signature.
struct Fixture {
    // libcrypto's key for this size. It is used directly by the OpenSSL benchmarks and is the
    // source of both DER forms below.
    RSA* openssl = nullptr;
    // The PKCS#1 RSAPublicKey DER that this library's public imports read.
    CBuffer publicDer;
    // The PKCS#1 RSAPrivateKey DER used by Sign_Velmora.
    CBuffer privateDer;
    // A fixed 20-byte digest, which is the size of a SHA-1 digest.
    uint8_t digest[SHA_DIGEST_LENGTH] = {};
    // The DER DigestInfo around the digest. This library signs and verifies this whole structure,
    // while libcrypto builds the same structure internally from NID_sha1 and the raw digest.
    CBuffer digestInfo;
    // libcrypto's PKCS#1 v1.5 signature over the digest. It is modulus-sized.
    std::vector<uint8_t> signature;
    // RSASSA-PSS over a SHA-256 digest, MGF1-SHA-256, 32-byte salt.
    uint8_t sha256Digest[32] = {};
    // A modulus-sized PSS signature over sha256Digest.
    std::vector<uint8_t> pssSignature;
};

// Encodes the key with the given libcrypto i2d function, which allocates the output buffer. The
// bytes are copied into a CBuffer and the libcrypto buffer is freed.
CBuffer Der(int (*encode)(const RSA*, unsigned char**), const RSA* rsa)
{
    unsigned char* bytes = nullptr;
    const int n = encode(rsa, &bytes);
    CBuffer out(bytes, static_cast<uint32_t>(n));
    OPENSSL_free(bytes);
    return out;
}

// Builds each key size's fixture once and caches it in a static map. All benchmarks at that size
// then share one key and one set of signatures.
const Fixture& KeyOf(int bits)
{
    static std::map<int, Fixture> fixtures;
    auto it = fixtures.find(bits);
    if (it != fixtures.end())
        return it->second;
    Fixture& f = fixtures[bits];
    BIGNUM* e = BN_new();
    BN_set_word(e, RSA_F4);
    // This library's private-key import wants p > q; draw until it holds.
    for (;;) {
        RSA* rsa = RSA_new();
        if (RSA_generate_key_ex(rsa, bits, e, nullptr) != 1)
            std::abort();
        const BIGNUM* p = nullptr;
        const BIGNUM* q = nullptr;
        RSA_get0_factors(rsa, &p, &q);
        if (BN_cmp(p, q) > 0) {
            f.openssl = rsa;
            break;
        }
        RSA_free(rsa);
    }
    BN_free(e);
    f.publicDer = Der(&i2d_RSAPublicKey, f.openssl);
    f.privateDer = Der(&i2d_RSAPrivateKey, f.openssl);
    for (int k = 0; k < SHA_DIGEST_LENGTH; ++k)
        f.digest[k] = static_cast<uint8_t>(k * 37 + 11);
    // The DigestInfo uses the SHA-1 OID with the fixed digest and is encoded once here, outside
    // every timed loop.
    BuildDigestInfo(kDigestOid<CSHA1>, f.digest, SHA_DIGEST_LENGTH).Encode(f.digestInfo);
    f.signature.resize(static_cast<std::size_t>(RSA_size(f.openssl)));
    unsigned int length = 0;
    if (RSA_sign(NID_sha1, f.digest, SHA_DIGEST_LENGTH, f.signature.data(), &length, f.openssl) !=
        1)
        std::abort();
    for (int k = 0; k < 32; ++k)
        f.sha256Digest[k] = static_cast<uint8_t>(k * 53 + 5);
    // The PSS signature is made in two steps: the PSS encoding with a 32-byte salt, then
    // libcrypto's raw private operation with no padding. Both buffers are modulus-sized.
    std::vector<uint8_t> encoded(f.signature.size());
    f.pssSignature.resize(f.signature.size());
    if (RSA_padding_add_PKCS1_PSS_mgf1(f.openssl, encoded.data(), f.sha256Digest, EVP_sha256(),
                                       EVP_sha256(), 32) != 1 ||
        RSA_private_encrypt(static_cast<int>(encoded.size()), encoded.data(), f.pssSignature.data(),
                            f.openssl, RSA_NO_PADDING) <= 0)
        std::abort();
    return f;
}

void Verify_Velmora(benchmark::State& state)
{
    const Fixture& f = KeyOf(static_cast<int>(state.range(0)));
    CRSASignature rsa;
    // The import happens once, outside the loop, so only verification is timed. A failed import
    // marks the benchmark as an error.
    if (rsa.ImportPublicKey(f.publicDer) != pkOK)
        state.SkipWithError("import failed");
    for (auto _ : state) {
        const EPKResult r =
            rsa.Verify(f.digestInfo.GetData(), f.digestInfo.GetLength(), f.signature.data(),
                       static_cast<uint32_t>(f.signature.size()));
        if (r != pkOK)
            state.SkipWithError("verify failed");
        benchmark::DoNotOptimize(r);
    }
}

void Verify_OpenSSL(benchmark::State& state)
{
    const Fixture& f = KeyOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const int r = RSA_verify(NID_sha1, f.digest, SHA_DIGEST_LENGTH, f.signature.data(),
                                 static_cast<unsigned int>(f.signature.size()), f.openssl);
        if (r != 1)
            state.SkipWithError("verify failed");
        benchmark::DoNotOptimize(r);
    }
}

void Sign_Velmora(benchmark::State& state)
{
    const Fixture& f = KeyOf(static_cast<int>(state.range(0)));
    CRSASignature rsa;
    if (rsa.ImportPrivateKey(f.privateDer) != pkOK)
        state.SkipWithError("import failed");
    CBuffer signature;
    for (auto _ : state) {
        // The same output buffer is reused on every iteration.
        const EPKResult r = rsa.Sign(f.digestInfo.GetData(), f.digestInfo.GetLength(), signature);
        if (r != pkOK)
            state.SkipWithError("sign failed");
        benchmark::DoNotOptimize(signature.GetData());
    }
}

void Sign_OpenSSL(benchmark::State& state)
{
    const Fixture& f = KeyOf(static_cast<int>(state.range(0)));
    std::vector<uint8_t> signature(static_cast<std::size_t>(RSA_size(f.openssl)));
    for (auto _ : state) {
        unsigned int length = 0;
        if (RSA_sign(NID_sha1, f.digest, SHA_DIGEST_LENGTH, signature.data(), &length, f.openssl) !=
            1)
            state.SkipWithError("sign failed");
        benchmark::DoNotOptimize(signature.data());
    }
}

// Verifies the same PKCS#1 v1.5 signature through CRSAPublicKey. It is registered for 2048 to 4096
// bits, against Verify_OpenSSL at those sizes.
void VerifyWide_Velmora(benchmark::State& state)
{
    const Fixture& f = KeyOf(static_cast<int>(state.range(0)));
    CRSAPublicKey key;
    if (key.Import(f.publicDer) != pkOK)
        state.SkipWithError("import failed");
    for (auto _ : state) {
        const EPKResult r =
            key.VerifyPkcs1(f.digestInfo.GetData(), f.digestInfo.GetLength(), f.signature.data(),
                            static_cast<uint32_t>(f.signature.size()));
        if (r != pkOK)
            state.SkipWithError("verify failed");
        benchmark::DoNotOptimize(r);
    }
}

void VerifyPss_Velmora(benchmark::State& state)
{
    const Fixture& f = KeyOf(static_cast<int>(state.range(0)));
    CRSAPublicKey key;
    if (key.Import(f.publicDer) != pkOK)
        state.SkipWithError("import failed");
    // These parameters must match the ones used when the fixture's PSS signature was made:
    // SHA-256, MGF1-SHA-256 and a 32-byte salt.
    SRsaPssParameters parameters;
    parameters.hash = EDigestAlgorithm::sha256;
    parameters.mgfHash = EDigestAlgorithm::sha256;
    parameters.saltLength = 32;
    for (auto _ : state) {
        const EPKResult r = key.VerifyPss(parameters, f.sha256Digest, f.pssSignature.data(),
                                          static_cast<uint32_t>(f.pssSignature.size()));
        if (r != pkOK)
            state.SkipWithError("verify failed");
        benchmark::DoNotOptimize(r);
    }
}

// The public operation without padding, then OpenSSL's PSS check: what
// RSA_verify does for PKCS#1 v1.5, with the PSS encoding instead.
void VerifyPss_OpenSSL(benchmark::State& state)
{
    const Fixture& f = KeyOf(static_cast<int>(state.range(0)));
    std::vector<uint8_t> encoded(f.pssSignature.size());
    for (auto _ : state) {
        const int n =
            RSA_public_decrypt(static_cast<int>(f.pssSignature.size()), f.pssSignature.data(),
                               encoded.data(), f.openssl, RSA_NO_PADDING);
        // The last argument is the expected salt length. If the raw public operation fails, r is
        // set to 0, which counts as a failed verification.
        const int r = n > 0 ? RSA_verify_PKCS1_PSS_mgf1(f.openssl, f.sha256Digest, EVP_sha256(),
                                                        EVP_sha256(), encoded.data(), 32)
                            : 0;
        if (r != 1)
            state.SkipWithError("verify failed");
        benchmark::DoNotOptimize(r);
    }
}

// 32 bytes fits OAEP with SHA-1 even at 1024 bits, where the limit is 128 - 2*20 - 2 = 86 bytes.
constexpr uint32_t kMessageLength = 32;

void Encrypt_Velmora(benchmark::State& state)
{
    const Fixture& f = KeyOf(static_cast<int>(state.range(0)));
    // The generator gets a fixed 9-byte seed, the length of "benchmark", so the OAEP seeds repeat
    // from run to run.
    CRC4Generator generator;
    generator.SetSeed("benchmark", 9);
    CRSAEncryptionOAEP oaep(&generator);
    // The DER of an empty SEQUENCE. As RSAES-OAEP-params, it leaves every field at its default:
    // SHA-1, MGF1 with SHA-1, and an empty label.
    const uint8_t parameters[] = {0x30, 0x00};
    if (oaep.SetParameters(CBuffer(parameters, 2)) != pkOK ||
        oaep.ImportPublicKey(f.publicDer) != pkOK)
        state.SkipWithError("setup failed");
    uint8_t message[kMessageLength] = {};
    CBuffer cipher;
    for (auto _ : state) {
        if (oaep.Encrypt(message, kMessageLength, cipher) != pkOK)
            state.SkipWithError("encrypt failed");
        benchmark::DoNotOptimize(cipher.GetData());
    }
}

void Encrypt_OpenSSL(benchmark::State& state)
{
    const Fixture& f = KeyOf(static_cast<int>(state.range(0)));
    uint8_t message[kMessageLength] = {};
    std::vector<uint8_t> cipher(static_cast<std::size_t>(RSA_size(f.openssl)));
    for (auto _ : state) {
        // libcrypto's OAEP padding mode uses SHA-1 and MGF1-SHA-1 by default, matching the
        // parameters given to this library.
        if (RSA_public_encrypt(kMessageLength, message, cipher.data(), f.openssl,
                               RSA_PKCS1_OAEP_PADDING) <= 0)
            state.SkipWithError("encrypt failed");
        benchmark::DoNotOptimize(cipher.data());
    }
}

// The original two sizes, reported in microseconds.
void KeySizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
}

void WideKeySizes(benchmark::internal::Benchmark* b)
{
    // The sizes for the wide public path and PSS, reported in microseconds.
    b->Arg(2048)->Arg(3072)->Arg(4096)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Verify_Velmora)->Name("RSA_verify/velmora")->Apply(KeySizes);
BENCHMARK(Verify_OpenSSL)->Name("RSA_verify/openssl")->Apply(KeySizes);
BENCHMARK(VerifyWide_Velmora)->Name("RSA_verify_wide/velmora")->Apply(WideKeySizes);
// The same libcrypto verification body is registered again under the wide name, at the wide sizes,
// as the reference for the CRSAPublicKey rows.
BENCHMARK(Verify_OpenSSL)->Name("RSA_verify_wide/openssl")->Apply(WideKeySizes);
BENCHMARK(VerifyPss_Velmora)->Name("RSA_PSS_verify/velmora")->Apply(WideKeySizes);
BENCHMARK(VerifyPss_OpenSSL)->Name("RSA_PSS_verify/openssl")->Apply(WideKeySizes);
BENCHMARK(Encrypt_Velmora)->Name("RSA_OAEP_encrypt/velmora")->Apply(KeySizes);
BENCHMARK(Encrypt_OpenSSL)->Name("RSA_OAEP_encrypt/openssl")->Apply(KeySizes);
BENCHMARK(Sign_Velmora)->Name("RSA_sign_CRT/velmora")->Apply(KeySizes);
BENCHMARK(Sign_OpenSSL)->Name("RSA_sign_CRT/openssl")->Apply(KeySizes);

} // namespace
