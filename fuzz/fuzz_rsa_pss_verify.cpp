// CRSAPublicKey::VerifySignature (PKCS#1 v1.5 with SHA-1 and SHA-2, and
// RSASSA-PSS) against libcrypto's EVP_DigestVerify, and ReadRsaPssParameters
// against d2i_RSA_PSS_PARAMS, for keys of 2048, 2049, 3072 and 4096 bits
// (fuzz/data), those keys with byte edits, and keys from the input.
//
// The signature is made here with the key's private half over a block built
// from the input: for PKCS#1 v1.5 00 01 FF..FF 00 DigestInfo (with or
// without the NULL parameters of its digest identifier), for RSASSA-PSS the
// encoding of RFC 8017 9.1.1 with a salt of the input's length (which may
// differ from the verifier's), edits of DB before it is masked and edits
// of the encoded message after. The signature then gets a tweak: leading
// zeros dropped, a zero prepended, the last byte dropped, n added, a byte
// flipped. Or the signature is the input's bytes.
//
// Input: flags (low two bits: the key, 2048, 2049, 3072, 4096 bits; bits
// 2-3: 0 or 1 the key, 2 the key with edits (count, then two-byte position
// and byte each), 3 a DER RSAPublicKey from the input (two-byte length));
// scheme (bit 0: RSASSA-PSS; bit 1: PKCS#1 v1.5 without parameters in the
// identifier, RSASSA-PSS with RSASSA-PSS-params from the input, one-byte
// length); the hash and the MGF1 hash (a byte each, modulo SHA-1, -224,
// -256, -384, -512); the salt length (255: the largest the key allows); the
// message (one-byte length); the signature's form (0: the signature
// follows, two-byte length; otherwise built as above); the signer's salt
// length change (signed byte); the DB edits and the block edits (count,
// then two-byte position and byte each); the tweak.
//
// Properties:
//   - parameters this library reads, libcrypto reads too, to the same
//     values; parameters in DER (libcrypto encodes them back to the same
//     bytes) with values this library supports (SHA-1 or SHA-2 with absent
//     or NULL parameters, MGF1, salt below 2^31, trailer 1) it reads;
//   - with a key and parameters both read, VerifySignature answers pkOK
//     exactly when EVP_DigestVerify answers 1.
// Deliberate differences, left out of the comparison:
//   - a signature shorter than k bytes is read here as a smaller number;
//     libcrypto gets it with leading zeros up to k bytes;
//   - libcrypto refuses exponents above 64 bits with moduli above 3072
//     bits; such keys are not compared.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "fuzz_support.h"

#include "quillet/algorithm_identifier.h"
#include "quillet/rsa_pss.h"
#include "quillet/rsa_public_key.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

using namespace VelmoraFuzz;

namespace {

struct SKey {
    RSA* rsa = nullptr;
    std::string publicDer;
};

struct SDigest {
    Q::EDigestAlgorithm ours;
    const char* pkcs1Oid; // the sha*WithRSAEncryption identifier
    int nid;
    const EVP_MD* (*md)();
};

const SDigest kDigests[] = {
    {Q::EDigestAlgorithm::sha1, Q::Oid::Sha1WithRsaEncryption, NID_sha1, EVP_sha1},
    {Q::EDigestAlgorithm::sha224, Q::Oid::Sha224WithRsaEncryption, NID_sha224, EVP_sha224},
    {Q::EDigestAlgorithm::sha256, Q::Oid::Sha256WithRsaEncryption, NID_sha256, EVP_sha256},
    {Q::EDigestAlgorithm::sha384, Q::Oid::Sha384WithRsaEncryption, NID_sha384, EVP_sha384},
    {Q::EDigestAlgorithm::sha512, Q::Oid::Sha512WithRsaEncryption, NID_sha512, EVP_sha512},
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

const SDigest* DigestOfNid(int nid)
{
    for (const SDigest& digest : kDigests)
        if (digest.nid == nid)
            return &digest;
    return nullptr;
}

const SDigest& DigestOf(Q::EDigestAlgorithm ours)
{
    for (const SDigest& digest : kDigests)
        if (digest.ours == ours)
            return digest;
    Check(false, "a digest of the table");
    return kDigests[0];
}

std::string Hash(const SDigest& digest, const std::string& bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    Check(EVP_Digest(bytes.data(), bytes.size(), out, &n, digest.md(), nullptr) == 1, "EVP_Digest");
    return std::string(reinterpret_cast<const char*>(out), n);
}

void Edit(CInput& input, std::string& bytes)
{
    const uint8_t edits = input.Byte() % 5;
    for (uint8_t i = 0; i < edits; ++i) {
        const uint16_t at = input.U16();
        const auto value = static_cast<char>(input.Byte());
        if (!bytes.empty())
            bytes[at % bytes.size()] = value;
    }
}

// block^d mod n (the block reduced mod n first), k bytes, with CRT.
std::string RawSign(RSA* rsa, const std::string& block)
{
    const BIGNUM* n = nullptr;
    RSA_get0_key(rsa, &n, nullptr, nullptr);
    const int k = RSA_size(rsa);
    BIGNUM* m = BN_bin2bn(reinterpret_cast<const unsigned char*>(block.data()),
                          static_cast<int>(block.size()), nullptr);
    Check(m != nullptr && BN_nnmod(m, m, n, context) == 1, "BN_nnmod");
    std::string in(static_cast<size_t>(k), '\0');
    std::string out(static_cast<size_t>(k), '\0');
    BN_bn2binpad(m, reinterpret_cast<unsigned char*>(in.data()), k);
    BN_free(m);
    Check(RSA_private_encrypt(k, reinterpret_cast<const unsigned char*>(in.data()),
                              reinterpret_cast<unsigned char*>(out.data()), rsa,
                              RSA_NO_PADDING) == k,
          "RSA_private_encrypt");
    return out;
}

// The RSASSA-PSS-params libcrypto reads from der: whether it reads the
// whole input, whether it encodes them back to the same bytes, and whether
// their values are among those this library supports (then in out).
struct SReference {
    bool read = false;
    bool der = false;
    bool supported = false;
    Q::SRsaPssParameters values;
};

// A digest identifier with absent or NULL parameters, of the table; DER
// when it encodes back to bytes (if given).
const SDigest* ReadHashIdentifier(const X509_ALGOR* algorithm)
{
    const ASN1_OBJECT* oid = nullptr;
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(&oid, &type, &value, algorithm);
    if (type != V_ASN1_UNDEF && type != V_ASN1_NULL)
        return nullptr;
    return DigestOfNid(OBJ_obj2nid(oid));
}

SReference ReadReference(const std::string& der)
{
    SReference out;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    RSA_PSS_PARAMS* params = d2i_RSA_PSS_PARAMS(nullptr, &p, static_cast<long>(der.size()));
    if (params == nullptr)
        return out;
    out.read = p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
    unsigned char* encoded = nullptr;
    const int length = i2d_RSA_PSS_PARAMS(params, &encoded);
    out.der = out.read && length > 0 &&
        std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length)) == der;
    OPENSSL_free(encoded);

    bool supported = true;
    Q::SRsaPssParameters values;
    if (params->hashAlgorithm != nullptr) {
        const SDigest* digest = ReadHashIdentifier(params->hashAlgorithm);
        supported = digest != nullptr;
        if (digest != nullptr)
            values.hash = digest->ours;
    }
    if (supported && params->maskGenAlgorithm != nullptr) {
        const ASN1_OBJECT* oid = nullptr;
        int type = 0;
        const void* value = nullptr;
        X509_ALGOR_get0(&oid, &type, &value, params->maskGenAlgorithm);
        supported = OBJ_obj2nid(oid) == NID_mgf1 && type == V_ASN1_SEQUENCE;
        if (supported) {
            // The MGF1 digest, in DER too.
            const auto* sequence = static_cast<const ASN1_STRING*>(value);
            const unsigned char* q = ASN1_STRING_get0_data(sequence);
            const long size = ASN1_STRING_length(sequence);
            X509_ALGOR* hash = d2i_X509_ALGOR(nullptr, &q, size);
            supported = hash != nullptr && q == ASN1_STRING_get0_data(sequence) + size;
            const SDigest* digest = supported ? ReadHashIdentifier(hash) : nullptr;
            unsigned char* again = nullptr;
            const int n = hash != nullptr ? i2d_X509_ALGOR(hash, &again) : 0;
            if (n != size ||
                std::memcmp(again, ASN1_STRING_get0_data(sequence), static_cast<size_t>(size)) != 0)
                out.der = false;
            OPENSSL_free(again);
            X509_ALGOR_free(hash);
            supported = digest != nullptr;
            if (digest != nullptr)
                values.mgfHash = digest->ours;
        }
    }
    if (supported && params->saltLength != nullptr) {
        int64_t salt = 0;
        supported = ASN1_INTEGER_get_int64(&salt, params->saltLength) == 1 && salt >= 0 &&
            salt < (int64_t{1} << 31);
        values.saltLength = static_cast<uint32_t>(salt);
    }
    if (supported && params->trailerField != nullptr) {
        int64_t trailer = 0;
        supported = ASN1_INTEGER_get_int64(&trailer, params->trailerField) == 1 && trailer == 1;
    }
    RSA_PSS_PARAMS_free(params);
    ERR_clear_error();
    out.supported = supported;
    out.values = values;
    return out;
}

// EMSA-PSS-ENCODE (RFC 8017 9.1.1) of mHash with the salt for emBits, with
// the input's edits of DB before masking and of the encoded message after;
// clearTop clears the bits above emBits.
std::string EncodePss(CInput& input, const Q::SRsaPssParameters& params, const std::string& mHash,
                      const std::string& salt, uint32_t emBits)
{
    const SDigest& hash = DigestOf(params.hash);
    const SDigest& mgf = DigestOf(params.mgfHash);
    const size_t emLength = (emBits + 7) / 8;
    const size_t hLength = mHash.size();
    std::string em;
    if (emLength < hLength + 2 || salt.size() > emLength - hLength - 2) {
        // No room: any bytes of the length, the edits decide.
        em.assign(emLength, '\0');
        Edit(input, em);
        Edit(input, em);
        return em;
    }
    const std::string h = Hash(hash, std::string(8, '\0') + mHash + salt);
    const size_t dbLength = emLength - hLength - 1;
    std::string db(dbLength - salt.size() - 1, '\0');
    db += '\x01';
    db += salt;
    Edit(input, db);
    std::string mask(dbLength, '\0');
    Check(PKCS1_MGF1(reinterpret_cast<unsigned char*>(mask.data()), static_cast<long>(dbLength),
                     reinterpret_cast<const unsigned char*>(h.data()), static_cast<long>(h.size()),
                     mgf.md()) == 0,
          "PKCS1_MGF1");
    for (size_t i = 0; i < dbLength; ++i)
        db[i] = static_cast<char>(db[i] ^ mask[i]);
    db[0] = static_cast<char>(static_cast<uint8_t>(db[0]) & (0xFF >> (8 * emLength - emBits)));
    em = db + h + '\xBC';
    Edit(input, em);
    return em;
}

void Tweak(uint8_t how, RSA* rsa, std::string& signature)
{
    switch (how % 6) {
    case 1: {
        const size_t first = signature.find_first_not_of('\0');
        signature.erase(0, first == std::string::npos ? signature.size() : first);
        break;
    }
    case 2: signature.insert(signature.begin(), '\0'); break;
    case 3:
        if (!signature.empty())
            signature.pop_back();
        break;
    case 4: {
        // s + n, when it still fits k bytes.
        const BIGNUM* n = nullptr;
        RSA_get0_key(rsa, &n, nullptr, nullptr);
        BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()),
                              static_cast<int>(signature.size()), nullptr);
        BN_add(s, s, n);
        if (BN_num_bytes(s) <= RSA_size(rsa))
            BN_bn2binpad(s, reinterpret_cast<unsigned char*>(signature.data()),
                         static_cast<int>(signature.size()));
        BN_free(s);
        break;
    }
    case 5:
        if (!signature.empty())
            signature[how % signature.size()] ^= 0x01;
        break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    context = BN_CTX_new();
    keys[0] = LoadKey("rsa-2048.der");
    keys[1] = LoadKey("rsa-2049.der");
    keys[2] = LoadKey("rsa-3072.der");
    keys[3] = LoadKey("rsa-4096.der");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 4096)
        return 0;
    CInput input(bytes, size);
    const uint8_t flags = input.Byte();
    SKey& fixed = keys[flags % 4];
    const unsigned form = (flags >> 2) % 4;

    // The key.
    std::string publicDer = fixed.publicDer;
    if (form == 2)
        Edit(input, publicDer);
    else if (form == 3)
        publicDer = input.Long();
    Q::CRSAPublicKey ours;
    const bool oursRead = ours.Import(Buffer(publicDer)) == Q::pkOK;
    const auto* p = reinterpret_cast<const unsigned char*>(publicDer.data());
    RSA* theirs = d2i_RSAPublicKey(nullptr, &p, static_cast<long>(publicDer.size()));
    if (form < 2)
        Check(oursRead && theirs != nullptr, "the test keys read");
    ERR_clear_error();

    // The scheme.
    const uint8_t scheme = input.Byte();
    const bool pss = (scheme & 1) != 0;
    const bool variant = (scheme & 2) != 0;
    const SDigest& digest = kDigests[input.Byte() % 5];
    const SDigest& mgf = kDigests[input.Byte() % 5];
    const uint8_t saltByte = input.Byte();
    Q::CAlgorithmIdentifier identifier;
    identifier.valid = true;
    Q::SRsaPssParameters params;
    bool paramsRead = true;
    const uint32_t bits = static_cast<uint32_t>(RSA_bits(fixed.rsa));
    if (!pss) {
        identifier.algorithm.AssignString(digest.pkcs1Oid);
        identifier.hasParameters = !variant;
    } else {
        identifier.algorithm.AssignString(Q::Oid::RsassaPss);
        identifier.hasParameters = true;
        params.hash = digest.ours;
        params.mgfHash = mgf.ours;
        const uint32_t room = (bits - 1 + 7) / 8 - Q::DigestAlgorithmSize(params.hash) - 2;
        params.saltLength = saltByte == 255 ? room : saltByte;
        if (!variant) {
            identifier.parameters = Q::WriteRsaPssParameters(params);
        } else {
            const std::string der = input.Short();
            Q::SRsaPssParameters read;
            paramsRead = identifier.parameters.Decode(Buffer(der)) &&
                Q::ReadRsaPssParameters(identifier.parameters, read);
            const SReference reference = ReadReference(der);
            Trace("parameters: ours %d, libcrypto read %d der %d supported %d", paramsRead,
                  reference.read, reference.der, reference.supported);
            if (paramsRead) {
                Check(reference.read && reference.supported,
                      "parameters read here are read by libcrypto");
                Check(read.hash == reference.values.hash &&
                          read.mgfHash == reference.values.mgfHash &&
                          read.saltLength == reference.values.saltLength,
                      "parameters are read alike");
                params = read;
            } else {
                Check(!(reference.der && reference.supported),
                      "supported parameters in DER are read");
            }
        }
    }

    // The message and the signature.
    const std::string message = input.Short();
    const SDigest& used = DigestOf(params.hash);
    const std::string mHash = Hash(pss ? used : digest, message);
    std::string signature;
    if (input.Byte() % 4 == 0) {
        signature = input.Long();
    } else if (!pss) {
        const size_t k = static_cast<size_t>(RSA_size(fixed.rsa));
        Q::CBuffer info;
        Q::BuildDigestInfo(Q::DigestAlgorithmOid(digest.ours),
                           reinterpret_cast<const uint8_t*>(mHash.data()),
                           static_cast<uint32_t>(mHash.size()))
            .Encode(info);
        std::string content = String(info);
        if ((input.Byte() & 1) != 0) {
            // The digest identifier without its NULL: 30 L 30 L' oid 05 00 04 ...
            const size_t oidEnd = 4 + static_cast<uint8_t>(content[3]) - 2;
            content.erase(oidEnd, 2);
            content[1] = static_cast<char>(content[1] - 2);
            content[3] = static_cast<char>(content[3] - 2);
        }
        std::string block(k, '\xFF');
        block[0] = 0;
        block[1] = 1;
        if (content.size() + 3 <= k) {
            block[k - content.size() - 1] = 0;
            block.replace(k - content.size(), content.size(), content);
        }
        Edit(input, block);
        signature = RawSign(fixed.rsa, block);
    } else {
        const int change = static_cast<int8_t>(input.Byte());
        const size_t saltLength = static_cast<size_t>(std::max<int64_t>(
            0, std::min<int64_t>(static_cast<int64_t>(params.saltLength) + change, 1024)));
        const std::string salt = Hash(kDigests[4], message + "salt").substr(0, 64) +
            std::string(saltLength > 64 ? saltLength - 64 : 0, 'S');
        std::string em = EncodePss(input, params, mHash, salt.substr(0, saltLength), bits - 1);
        signature = RawSign(fixed.rsa, em);
    }
    Tweak(input.Byte(), fixed.rsa, signature);

    Q::EDigestAlgorithm named = Q::EDigestAlgorithm::md2;
    const Q::EPKResult result =
        ours.VerifySignature(identifier, message.data(), static_cast<uint32_t>(message.size()),
                             signature.data(), static_cast<uint32_t>(signature.size()), named);
    if (!oursRead)
        Check(result == Q::pkNoKey || (pss && !paramsRead && result == Q::pkInvalidParameters),
              "no key, no verification");
    if (oursRead && !paramsRead)
        Check(result == Q::pkInvalidParameters, "parameters refused, pkInvalidParameters");

    bool comparable = oursRead && paramsRead && theirs != nullptr;
    if (comparable) {
        const BIGNUM *n = nullptr, *e = nullptr;
        RSA_get0_key(theirs, &n, &e, nullptr);
        comparable = static_cast<uint32_t>(BN_num_bits(n)) == ours.GetBitLength() &&
            !(BN_num_bits(n) > 3072 && BN_num_bits(e) > 64);
    }
    if (comparable) {
        const size_t k = ours.GetByteLength();
        std::string padded = signature;
        if (padded.size() < k)
            padded.insert(0, k - padded.size(), '\0');
        EVP_PKEY* key = EVP_PKEY_new();
        Check(key != nullptr && RSA_up_ref(theirs) == 1 && EVP_PKEY_assign_RSA(key, theirs) == 1,
              "EVP_PKEY_assign_RSA");
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        EVP_PKEY_CTX* ctx = nullptr;
        const EVP_MD* hash = pss ? used.md() : digest.md();
        bool ready = EVP_DigestVerifyInit(md, &ctx, hash, nullptr, key) == 1;
        if (pss)
            ready = ready && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
                EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, DigestOf(params.mgfHash).md()) == 1 &&
                EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, static_cast<int>(params.saltLength)) == 1;
        else
            ready = ready && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
        Check(ready, "EVP_DigestVerifyInit");
        const int reference = EVP_DigestVerify(
            md, reinterpret_cast<const unsigned char*>(padded.data()), padded.size(),
            reinterpret_cast<const unsigned char*>(message.data()), message.size());
        ERR_clear_error();
        Trace("verify (%s, %u bits, signature %zu bytes): ours %d, libcrypto %d",
              pss ? "PSS" : "PKCS#1 v1.5", ours.GetBitLength(), signature.size(),
              static_cast<int>(result), reference);
        Check((result == Q::pkOK) == (reference == 1), "VerifySignature agrees with libcrypto");
        if (result == Q::pkOK)
            Check(named == (pss ? params.hash : digest.ours), "the digest named");
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(key);
    }
    RSA_free(theirs);
    return 0;
}
