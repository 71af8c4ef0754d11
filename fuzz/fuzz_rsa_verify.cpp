// CRSASignature::Verify against libcrypto's RSA_public_decrypt with PKCS#1
// v1.5 padding (block type 01), for the keys of fuzz/data (512 to 2048
// bits) and for public keys read from the input.
//
// With a fixed key the input chooses the signed bytes and the block: the
// well-formed block 00 01 FF..FF 00 data with edits at chosen positions
// (header bytes, padding length, separator), signed with the private
// exponent by libcrypto's BN so that the block comes back exactly; the
// signature may then lose or gain a leading zero byte or its last byte.
// With a key from the input (DER RSAPublicKey that both import, odd modulus)
// the signature is the input's bytes.
//
// Input: flags (low two bits: the key; bit 2: key from the input), then the
// key (two-byte length) when bit 2 is set, the data (one-byte length), the
// number of block edits and the edits (two-byte position, byte), the
// signature tweak, and the signature itself (rest) for keys from the input.
//
// Property: Verify answers pkOK exactly when libcrypto recovers the data.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "fuzz_support.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

using namespace VelmoraFuzz;

namespace {

struct SKey {
    RSA* rsa = nullptr;
    std::string publicDer;
};

SKey keys[4];
BN_CTX* context = nullptr;

SKey LoadKey(const char* file)
{
    const std::string der = ReadData(file);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    SKey key;
    key.rsa = d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size()));
    Check(key.rsa != nullptr, file);
    unsigned char* out = nullptr;
    const int length = i2d_RSAPublicKey(key.rsa, &out);
    Check(length > 0, "i2d_RSAPublicKey");
    key.publicDer.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
    OPENSSL_free(out);
    return key;
}

// block^d mod n, as k bytes.
std::string RawSign(const RSA* rsa, const std::string& block)
{
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    RSA_get0_key(rsa, &n, &e, &d);
    BIGNUM* m = BN_bin2bn(reinterpret_cast<const unsigned char*>(block.data()),
                          static_cast<int>(block.size()), nullptr);
    BIGNUM* s = BN_new();
    Check(BN_mod(m, m, n, context) == 1 && BN_mod_exp(s, m, d, n, context) == 1, "BN_mod_exp");
    std::string out(static_cast<size_t>(RSA_size(rsa)), '\0');
    BN_bn2binpad(s, reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()));
    BN_free(m);
    BN_free(s);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    context = BN_CTX_new();
    keys[0] = LoadKey("rsa-512.der");
    keys[1] = LoadKey("holder-key.der");
    keys[2] = LoadKey("rsa-1536.der");
    keys[3] = LoadKey("rsa-2048.der");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 4096)
        return 0;
    CInput input(bytes, size);
    const uint8_t flags = input.Byte();
    const bool keyFromInput = (flags & 4) != 0;

    RSA* rsa = nullptr;
    std::string publicDer;
    if (keyFromInput) {
        publicDer = input.Long();
        const auto* p = reinterpret_cast<const unsigned char*>(publicDer.data());
        rsa = d2i_RSAPublicKey(nullptr, &p, static_cast<long>(publicDer.size()));
    } else {
        rsa = keys[flags % 4].rsa;
        publicDer = keys[flags % 4].publicDer;
    }

    Q::CRSASignature key(nullptr);
    const bool imported = key.ImportPublicKey(Buffer(publicDer)) == Q::pkOK;
    if (!keyFromInput)
        Check(imported, "the test keys import");

    const std::string data = input.Short();
    std::string signature;
    if (!keyFromInput) {
        const size_t k = static_cast<size_t>(RSA_size(rsa));
        std::string block(k, '\xFF');
        block[0] = 0;
        block[1] = 1;
        if (data.size() + 3 <= k) {
            block[k - data.size() - 1] = 0;
            std::copy(data.begin(), data.end(),
                      block.end() - static_cast<std::ptrdiff_t>(data.size()));
        }
        const uint8_t edits = input.Byte() % 8;
        for (uint8_t i = 0; i < edits; ++i) {
            const size_t at = input.U16() % k;
            block[at] = static_cast<char>(input.Byte());
        }
        signature = RawSign(rsa, block);
        switch (input.Byte() % 5) {
        case 1:
            signature.erase(0,
                            signature.find_first_not_of('\0') == std::string::npos
                                ? signature.size()
                                : signature.find_first_not_of('\0'));
            break;
        case 2: signature.insert(signature.begin(), '\0'); break;
        case 3: signature.pop_back(); break;
        default: break;
        }
    } else {
        signature = input.Rest();
    }

    const bool verified = imported &&
        key.Verify(data.data(), static_cast<uint32_t>(data.size()), signature.data(),
                   static_cast<uint32_t>(signature.size())) == Q::pkOK;

    // Compared where libcrypto can answer: a key both read, with an odd
    // modulus (its public operation is Montgomery's) of at most 2048 bits.
    bool comparable = imported && rsa != nullptr;
    if (comparable) {
        const BIGNUM *n = nullptr, *e = nullptr;
        RSA_get0_key(rsa, &n, &e, nullptr);
        comparable = BN_is_odd(n) && BN_num_bits(n) <= 2048;
    }
    if (comparable) {
        std::string recovered(static_cast<size_t>(RSA_size(rsa)), '\0');
        const int n = RSA_public_decrypt(static_cast<int>(signature.size()),
                                         reinterpret_cast<const unsigned char*>(signature.data()),
                                         reinterpret_cast<unsigned char*>(recovered.data()), rsa,
                                         RSA_PKCS1_PADDING);
        const bool reference = n >= 0 && recovered.substr(0, static_cast<size_t>(n)) == data;
        Trace("verified %d, libcrypto %d (length %d)", verified, reference, n);
        Check(verified == reference, "Verify agrees with libcrypto");
    }
    if (keyFromInput)
        RSA_free(rsa);
    return 0;
}
