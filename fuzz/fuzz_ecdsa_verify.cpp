// CEcPublicKey (reading keys and verifying ECDSA signatures on P-256 and
// P-384) against libcrypto's ECDSA_verify, on mutated signatures, keys and
// digests.
//
// Keys: four fixed keys (two per curve, private keys derived from fixed
// text), given to this library as a SubjectPublicKeyInfo, as their point
// compressed, as their point with byte edits, or a SubjectPublicKeyInfo
// from the input. Signatures: the input's bytes, or a signature over the
// digest by the fixed key with a deterministic nonce, as it is or with r or
// s replaced (n - s, r + n, s + n, 0, n, swapped), then with byte edits and
// a tweak at its end.
//
// Input: flags (low two bits: the key, 0 and 1 on P-256, 2 and 3 on P-384;
// bits 2-3: the key's form, 0 SubjectPublicKeyInfo, 1 compressed point,
// 2 edited point, 3 SubjectPublicKeyInfo from the input; bit 4: the edited
// point starts compressed), then the key (two-byte length) for form 3, or
// the number of point edits and the edits (position, byte) for form 2;
// the digest (one-byte length); the signature's form (0: the signature
// follows with a one-byte length; 1-7 the variants above); the number of
// signature edits and the edits (position, byte); the tweak (1: a 00
// appended, 2: the last byte dropped).
//
// Properties: a key or point this library reads, libcrypto reads too, as
// the same point (the reverse for 02/03/04 points of the right length);
// with a key both read, Verify answers pkOK exactly when ECDSA_verify
// answers 1.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "fuzz_support.h"

#include "quillet/ecdsa.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

using namespace VelmoraFuzz;

namespace {

struct SKey {
    EC_KEY* key = nullptr;
    Q::EEcCurve curve = Q::ecNone;
    std::string spki;
    std::string uncompressed;
    std::string compressed;
};

SKey keys[4];
BN_CTX* context = nullptr;

std::string PointBytes(const EC_GROUP* group, const EC_POINT* point, point_conversion_form_t form)
{
    unsigned char out[1 + 2 * 48];
    const size_t n = EC_POINT_point2oct(group, point, form, out, sizeof(out), context);
    Check(n > 0, "EC_POINT_point2oct");
    return std::string(reinterpret_cast<const char*>(out), n);
}

SKey MakeKey(int nid, Q::EEcCurve curve, const char* seed)
{
    SKey k;
    k.curve = curve;
    k.key = EC_KEY_new_by_curve_name(nid);
    const EC_GROUP* group = EC_KEY_get0_group(k.key);
    unsigned char hash[SHA512_DIGEST_LENGTH];
    SHA512(reinterpret_cast<const unsigned char*>(seed), std::strlen(seed), hash);
    BIGNUM* d = BN_bin2bn(hash, sizeof(hash), nullptr);
    Check(BN_nnmod(d, d, EC_GROUP_get0_order(group), context) == 1 && !BN_is_zero(d), "key");
    EC_POINT* point = EC_POINT_new(group);
    Check(EC_POINT_mul(group, point, d, nullptr, nullptr, context) == 1, "EC_POINT_mul");
    Check(EC_KEY_set_private_key(k.key, d) == 1 && EC_KEY_set_public_key(k.key, point) == 1,
          "EC_KEY_set");
    unsigned char* der = nullptr;
    const int n = i2d_EC_PUBKEY(k.key, &der);
    Check(n > 0, "i2d_EC_PUBKEY");
    k.spki.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    k.uncompressed = PointBytes(group, point, POINT_CONVERSION_UNCOMPRESSED);
    k.compressed = PointBytes(group, point, POINT_CONVERSION_COMPRESSED);
    EC_POINT_free(point);
    BN_free(d);
    return k;
}

std::string Der(const BIGNUM* r, const BIGNUM* s)
{
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_dup(r), BN_dup(s));
    unsigned char* der = nullptr;
    const int n = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    std::string out;
    if (n > 0)
        out.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    return out;
}

// A signature over digest by key's private half with a nonce derived from
// the digest, then the variant's replacement of r or s.
std::string Sign(const SKey& key, const std::string& digest, unsigned variant)
{
    const EC_GROUP* group = EC_KEY_get0_group(key.key);
    const BIGNUM* n = EC_GROUP_get0_order(group);
    const int size = (EC_GROUP_get_degree(group) + 7) / 8;
    unsigned char hash[SHA512_DIGEST_LENGTH];
    SHA512(reinterpret_cast<const unsigned char*>(digest.data()), digest.size(), hash);
    BIGNUM* k = BN_bin2bn(hash, sizeof(hash), nullptr);
    BIGNUM* e = BN_bin2bn(
        reinterpret_cast<const unsigned char*>(digest.data()),
        static_cast<int>(std::min<size_t>(digest.size(), static_cast<size_t>(size))), nullptr);
    BIGNUM* r = BN_new();
    BIGNUM* s = BN_new();
    EC_POINT* point = EC_POINT_new(group);
    BN_nnmod(k, k, n, context);
    if (BN_is_zero(k))
        BN_one(k);
    Check(EC_POINT_mul(group, point, k, nullptr, nullptr, context) == 1 &&
              EC_POINT_get_affine_coordinates(group, point, r, nullptr, context) == 1,
          "nonce point");
    BN_nnmod(r, r, n, context);
    // s = k^-1 (e + r d) mod n.
    BN_mod_mul(s, r, EC_KEY_get0_private_key(key.key), n, context);
    BN_mod_add(s, s, e, n, context);
    BN_mod_inverse(k, k, n, context);
    BN_mod_mul(s, s, k, n, context);
    switch (variant) {
    case 2: BN_sub(s, n, s); break;
    case 3: BN_add(r, r, n); break;
    case 4: BN_add(s, s, n); break;
    case 5: BN_zero(r); break;
    case 6: BN_copy(s, n); break;
    case 7: BN_swap(r, s); break;
    default: break;
    }
    std::string der = Der(r, s);
    EC_POINT_free(point);
    BN_free(k);
    BN_free(e);
    BN_free(r);
    BN_free(s);
    return der;
}

void Edit(CInput& input, std::string& bytes)
{
    const uint8_t edits = input.Byte() % 5;
    for (uint8_t i = 0; i < edits; ++i) {
        const uint8_t at = input.Byte();
        const auto value = static_cast<char>(input.Byte());
        if (!bytes.empty())
            bytes[at % bytes.size()] = value;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    context = BN_CTX_new();
    keys[0] = MakeKey(NID_X9_62_prime256v1, Q::ecP256, "fuzz ecdsa key 0");
    keys[1] = MakeKey(NID_X9_62_prime256v1, Q::ecP256, "fuzz ecdsa key 1");
    keys[2] = MakeKey(NID_secp384r1, Q::ecP384, "fuzz ecdsa key 2");
    keys[3] = MakeKey(NID_secp384r1, Q::ecP384, "fuzz ecdsa key 3");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 4096)
        return 0;
    CInput input(bytes, size);
    const uint8_t flags = input.Byte();
    const SKey& fixed = keys[flags % 4];
    const unsigned form = (flags >> 2) % 4;

    Q::CEcPublicKey ours;
    bool oursRead = false;
    EC_KEY* theirs = nullptr;
    bool theirsRead = false;
    if (form == 0 || form == 3) {
        const std::string der = form == 0 ? fixed.spki : input.Long();
        oursRead = ours.ReadSubjectPublicKeyInfo(der.data(), static_cast<uint32_t>(der.size()));
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        theirs = d2i_EC_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
        // Ours reads the whole input as one element; libcrypto may stop early.
        theirsRead = theirs != nullptr &&
            p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
        if (form == 0)
            Check(oursRead && theirsRead, "the fixed keys read");
        if (oursRead)
            Check(theirsRead, "a key read here is read by libcrypto");
    } else {
        std::string point =
            form == 1 || (flags & 0x10) != 0 ? fixed.compressed : fixed.uncompressed;
        if (form == 2)
            Edit(input, point);
        oursRead = ours.ReadPoint(fixed.curve, point.data(), static_cast<uint32_t>(point.size()));
        theirs = EC_KEY_new_by_curve_name(EC_GROUP_get_curve_name(EC_KEY_get0_group(fixed.key)));
        const auto* p = reinterpret_cast<const unsigned char*>(point.data());
        theirsRead = o2i_ECPublicKey(&theirs, &p, static_cast<long>(point.size())) != nullptr;
        const size_t coordinate = Q::EcCoordinateBytes(fixed.curve);
        const bool sameForms = !point.empty() &&
            ((point[0] == 4 && point.size() == 1 + 2 * coordinate) ||
             ((point[0] == 2 || point[0] == 3) && point.size() == 1 + coordinate));
        Trace("point form %u: ours %d, libcrypto %d", form, oursRead, theirsRead);
        if (oursRead || sameForms)
            Check(oursRead == theirsRead, "points are read alike");
    }
    ERR_clear_error();
    if (oursRead && theirsRead) {
        // The same point.
        Q::CBuffer exported;
        ours.ExportPoint(exported);
        const EC_GROUP* group = EC_KEY_get0_group(theirs);
        const bool sameCurve = EC_GROUP_get_curve_name(group) ==
            (ours.GetCurve() == Q::ecP256 ? NID_X9_62_prime256v1 : NID_secp384r1);
        Check(sameCurve, "the same curve");
        Check(String(exported) ==
                  PointBytes(group, EC_KEY_get0_public_key(theirs), POINT_CONVERSION_UNCOMPRESSED),
              "the same point");
    }

    const std::string digest = input.Short();
    const unsigned variant = input.Byte() % 8;
    std::string signature = variant == 0 ? input.Short() : Sign(fixed, digest, variant);
    Edit(input, signature);
    switch (input.Byte() % 3) {
    case 1: signature.push_back('\0'); break;
    case 2:
        if (!signature.empty())
            signature.pop_back();
        break;
    default: break;
    }

    static const char kEmpty = 0;
    const char* digestBytes = digest.empty() ? &kEmpty : digest.data();
    const char* signatureBytes = signature.empty() ? &kEmpty : signature.data();
    const Q::EPKResult result =
        ours.Verify(digestBytes, static_cast<uint32_t>(digest.size()), signatureBytes,
                    static_cast<uint32_t>(signature.size()));
    if (!oursRead)
        Check(result == Q::pkNoKey, "no key, pkNoKey");
    if (oursRead && theirsRead) {
        const int reference = ECDSA_verify(0, reinterpret_cast<const unsigned char*>(digestBytes),
                                           static_cast<int>(digest.size()),
                                           reinterpret_cast<const unsigned char*>(signatureBytes),
                                           static_cast<int>(signature.size()), theirs);
        ERR_clear_error();
        Trace("verify: ours %d, libcrypto %d", static_cast<int>(result), reference);
        Check((result == Q::pkOK) == (reference == 1), "Verify agrees with libcrypto");
    }
    EC_KEY_free(theirs);
    return 0;
}
