// ECDSA on P-256 and P-384 against libcrypto: points (compressed forms of
// both parities, off-curve and out-of-range coordinates, infinity),
// signatures at the edges of their ranges, digests longer, shorter and
// larger than the order, the strict DER of ECDSA-Sig-Value and the
// SubjectPublicKeyInfo forms. Keys and signatures are made by libcrypto.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "quillet/ecdsa.h"

#include "support/hex.h"
#include "support/rsa_test_support.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using namespace VelmoraTest;

// Describes one curve for both sides: our enum, libcrypto's nid, and the name used for the
// instance. size also serves as the octet length of the order n, r, s and the signed digests.
struct SCurveCase {
    const char* name;
    EEcCurve curve;
    int nid;
    size_t size; // octets of a coordinate
};

const SCurveCase kCurves[] = {{"P256", ecP256, NID_X9_62_prime256v1, 32},
                              {"P384", ecP384, NID_secp384r1, 48}};

// Lets gtest print the parameter by its name.
void PrintTo(const SCurveCase& c, std::ostream* os) { *os << c.name; }

using KeyPtr = std::unique_ptr<EC_KEY, decltype(&EC_KEY_free)>;
using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Left-pads the value with zeros to size octets. BN_bn2binpad returns -1 if the value does not
// fit, and the expectation then fails.
Bytes BnBytes(const BIGNUM* n, size_t size)
{
    Bytes out(size);
    EXPECT_EQ(BN_bn2binpad(n, out.data(), static_cast<int>(size)), static_cast<int>(size));
    return out;
}

BnPtr BnFrom(const Bytes& bytes)
{
    return BnPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), &BN_free);
}

// DER: tag, minimal definite length, content.
Bytes Tlv(uint8_t tag, const Bytes& content)
{
    // The length uses the short form below 128, then 81 plus one octet, then 82 plus two octets.
    // For example, 200 content octets give the header tag, 81, C8.
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 256) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A DER INTEGER of an unsigned big-endian value (leading zeros dropped, a
// 00 added before a set top bit).
Bytes UnsignedInteger(Bytes value)
{
    // For example, 00 00 85 becomes 85, then gets 00 restored for the set top bit, giving 02 02 00
    // 85. An all-zero value becomes the single octet 00.
    while (value.size() > 1 && value[0] == 0)
        value.erase(value.begin());
    if (value.empty())
        value.push_back(0);
    if ((value[0] & 0x80) != 0)
        value.insert(value.begin(), 0);
    return Tlv(0x02, value);
}

Bytes SignatureDer(const Bytes& r, const Bytes& s)
{
    return Tlv(0x30, Cat({UnsignedInteger(r), UnsignedInteger(s)}));
}

// Each test gets a fresh libcrypto key on the parameter's curve. SetUp reads p, n and G from
// libcrypto as fixed-size bytes for building the cases.
class Ecdsa : public ::testing::TestWithParam<SCurveCase> {
protected:
    void SetUp() override
    {
        // key_ is already built by its member initialiser from the parameter's nid, so SetUp only
        // has to generate it.
        ASSERT_TRUE(EC_KEY_generate_key(key_.get()));
        group_ = EC_KEY_get0_group(key_.get());
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM* p = BN_new();
        ASSERT_TRUE(EC_GROUP_get_curve(group_, p, nullptr, nullptr, ctx));
        p_ = BnBytes(p, Size());
        n_ = BnBytes(EC_GROUP_get0_order(group_), Size());
        g_ = Point(EC_GROUP_get0_generator(group_), POINT_CONVERSION_UNCOMPRESSED);
        BN_free(p);
        BN_CTX_free(ctx);
    }

    size_t Size() const { return GetParam().size; }

    Bytes Point(const EC_POINT* point, point_conversion_form_t form) const
    {
        // The buffer is sized for the uncompressed form and then shrunk to the length libcrypto
        // wrote, which is 1 + Size() for the compressed form.
        Bytes out(1 + 2 * Size());
        const size_t n = EC_POINT_point2oct(group_, point, form, out.data(), out.size(), nullptr);
        out.resize(n);
        return out;
    }

    Bytes PublicPoint() const
    {
        return Point(EC_KEY_get0_public_key(key_.get()), POINT_CONVERSION_UNCOMPRESSED);
    }

    CEcPublicKey Key() const
    {
        CEcPublicKey key;
        const Bytes point = PublicPoint();
        EXPECT_TRUE(
            key.ReadPoint(GetParam().curve, point.data(), static_cast<uint32_t>(point.size())));
        return key;
    }

    // libcrypto's signature over digest: r and s as Size() octets each.
    void Sign(const Bytes& digest, Bytes& r, Bytes& s) const
    {
        // A non-null pointer is passed even for an empty digest, which is signed with length 0.
        static const uint8_t kEmpty = 0;
        ECDSA_SIG* sig = ECDSA_do_sign(digest.empty() ? &kEmpty : digest.data(),
                                       static_cast<int>(digest.size()), key_.get());
        ASSERT_NE(sig, nullptr);
        r = BnBytes(ECDSA_SIG_get0_r(sig), Size());
        s = BnBytes(ECDSA_SIG_get0_s(sig), Size());
        ECDSA_SIG_free(sig);
    }

    static EPKResult Verify(const CEcPublicKey& key, const Bytes& digest, const Bytes& der)
    {
        return key.Verify(digest.data(), static_cast<uint32_t>(digest.size()), der.data(),
                          static_cast<uint32_t>(der.size()));
    }

    // n - v for v below n, as Size() octets.
    Bytes OrderMinus(const Bytes& v) const
    {
        // Both values are read as unsigned big-endian numbers, and the difference is padded back
        // to Size() octets.
        BnPtr n = BnFrom(n_), value = BnFrom(v);
        BN_sub(n.get(), n.get(), value.get());
        return BnBytes(n.get(), Size());
    }

    KeyPtr key_{EC_KEY_new_by_curve_name(GetParam().nid), &EC_KEY_free};
    const EC_GROUP* group_ = nullptr;
    Bytes p_, n_, g_;
};

// Encoded points: what must be read, and what must leave the key as it was.
TEST_P(Ecdsa, PointForms)
{
    const EEcCurve curve = GetParam().curve;
    const size_t size = Size();
    // g_ is 04 || X || Y, so X and Y are the two Size()-octet halves after the first octet.
    const Bytes gx(g_.begin() + 1, g_.begin() + 1 + static_cast<long>(size));
    const Bytes gy(g_.begin() + 1 + static_cast<long>(size), g_.end());
    Bytes offCurve = g_;
    offCurve.back() ^= 1;
    Bytes hybrid = g_;
    // The hybrid form (06 or 07 with the parity of y) is valid SEC1 but must be refused here.
    hybrid[0] = static_cast<uint8_t>(0x06 | (gy.back() & 1));
    // A coordinate equal to p is refused even though it would reduce to 0.
    const Bytes xIsP = Cat({{0x04}, p_, gy});
    const Bytes yIsP = Cat({{0x04}, gx, p_});
    const Bytes compressedP = Cat({{0x02}, p_});
    // A point with a small x, written with x + p (which still fits).
    Bytes small, smallPlusP;
    {
        std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group_),
                                                                  &EC_POINT_free);
        BnPtr x(BN_new(), &BN_free);
        ERR_set_mark();
        // Tries x = 1, 2, … until libcrypto finds a point. The mark and pop discard the errors
        // libcrypto queues for each x without a square root.
        for (BN_ULONG k = 1; small.empty() && k < 64; ++k) {
            BN_set_word(x.get(), k);
            if (EC_POINT_set_compressed_coordinates(group_, point.get(), x.get(), 0, nullptr) == 1)
                small = Point(point.get(), POINT_CONVERSION_UNCOMPRESSED);
        }
        ERR_pop_to_mark();
        ASSERT_FALSE(small.empty());
        BN_add(x.get(), x.get(), BnFrom(p_).get());
        smallPlusP = Cat({{0x04},
                          BnBytes(x.get(), size),
                          Bytes(small.begin() + 1 + static_cast<long>(size), small.end())});
    }

    struct {
        const char* what;
        Bytes encoding;
    } refused[] = {
        {"infinity", {0x00}},
        {"empty", {}},
        {"off the curve", offCurve},
        {"x = p", xIsP},
        {"y = p", yIsP},
        {"compressed x = p", compressedP},
        {"x + p for a point's x", smallPlusP},
        {"compressed x + p",
         Cat({{0x02},
              Bytes(smallPlusP.begin() + 1, smallPlusP.begin() + 1 + static_cast<long>(size))})},
        {"hybrid", hybrid},
        {"uncompressed, one octet short", Bytes(g_.begin(), g_.end() - 1)},
        {"compressed, one octet long", Cat({{0x02}, gx, {0x00}})},
        {"uncompressed form, compressed length", Cat({{0x04}, gx})},
        {"unknown form 05", Cat({{0x05}, gx, gy})},
    };
    CEcPublicKey key;
    // The small point is read first, to show its x is a valid coordinate, and then G. After each
    // refusal, the exported point must still be G.
    ASSERT_TRUE(key.ReadPoint(curve, small.data(), static_cast<uint32_t>(small.size())));
    ASSERT_TRUE(key.ReadPoint(curve, g_.data(), static_cast<uint32_t>(g_.size())));
    for (const auto& c : refused) {
        EXPECT_FALSE(
            key.ReadPoint(curve, c.encoding.data(), static_cast<uint32_t>(c.encoding.size())))
            << c.what;
        CBuffer kept;
        key.ExportPoint(kept);
        EXPECT_EQ(ToBytes(kept), g_) << c.what << ": the key must stay as it was";
    }
    // ecNone and an out-of-range enum value are refused, and the key keeps its curve.
    EXPECT_FALSE(key.ReadPoint(ecNone, g_.data(), static_cast<uint32_t>(g_.size())));
    EXPECT_FALSE(
        key.ReadPoint(static_cast<EEcCurve>(7), g_.data(), static_cast<uint32_t>(g_.size())));
    EXPECT_EQ(key.GetCurve(), curve);
    // A fresh key is given G's encoding from the other curve, which has the wrong length for the
    // curve named.
    EXPECT_FALSE(CEcPublicKey().ReadPoint(curve == ecP256 ? ecP384 : ecP256, g_.data(),
                                          static_cast<uint32_t>(g_.size())));
}

// Compressed points of both parities for small x against libcrypto: the
// same points are found (y or p - y) and the same x are refused (no
// square root).
TEST_P(Ecdsa, CompressedPointsAgreeWithLibcrypto)
{
    int found = 0, refused = 0;
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group_), &EC_POINT_free);
    for (uint8_t x = 0; x < 24; ++x) {
        for (const int odd : {0, 1}) {
            // The encoding is 02 or 03, then x as a Size()-octet big-endian value.
            Bytes encoded(1 + Size(), 0);
            encoded[0] = static_cast<uint8_t>(0x02 | odd);
            encoded.back() = x;
            CEcPublicKey key;
            const bool ours = key.ReadPoint(GetParam().curve, encoded.data(),
                                            static_cast<uint32_t>(encoded.size()));
            BnPtr bx(BN_new(), &BN_free);
            BN_set_word(bx.get(), x);
            ERR_set_mark();
            const bool theirs = EC_POINT_set_compressed_coordinates(group_, point.get(), bx.get(),
                                                                    odd, nullptr) == 1;
            ERR_pop_to_mark();
            // Stops at the first x and parity where our reader and libcrypto disagree.
            ASSERT_EQ(ours, theirs) << "x = " << int{x} << ", odd " << odd;
            if (!ours) {
                ++refused;
                continue;
            }
            ++found;
            CBuffer exported;
            key.ExportPoint(exported);
            // A point that was found must export as exactly libcrypto's uncompressed point.
            EXPECT_EQ(ToBytes(exported), Point(point.get(), POINT_CONVERSION_UNCOMPRESSED));
        }
    }
    // Both outcomes occur, so both paths were taken.
    EXPECT_GT(found, 0);
    EXPECT_GT(refused, 0);
}

// r and s at the edges of [1, n - 1], and libcrypto's own signatures.
TEST_P(Ecdsa, SignatureValues)
{
    const CEcPublicKey key = Key();
    Bytes digest(Size(), 0x5A);
    Bytes r, s;
    Sign(digest, r, s);
    const Bytes zero(Size(), 0);
    Bytes one(Size(), 0);
    one.back() = 1;
    Bytes otherDigest = digest;
    // Flipping one bit of the digest must break the signature.
    otherDigest[3] ^= 0x10;

    struct {
        const char* what;
        Bytes r, s, digest;
        EPKResult expected;
    } cases[] = {
        {"libcrypto's signature", r, s, digest, pkOK},
        {"s replaced by n - s", r, OrderMinus(s), digest, pkOK},
        {"another digest", r, s, otherDigest, pkBadSignature},
        {"r and s swapped", s, r, digest, pkBadSignature},
        {"r = 0", zero, s, digest, pkDecodeError},
        {"s = 0", r, zero, digest, pkDecodeError},
        {"r = n", n_, s, digest, pkDecodeError},
        {"s = n", r, n_, digest, pkDecodeError},
        {"r = n - 1", OrderMinus(one), s, digest, pkBadSignature},
        {"s = 1", r, one, digest, pkBadSignature},
        {"r longer than n", Cat({{0x01}, r}), s, digest, pkDecodeError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Verify(key, c.digest, SignatureDer(c.r, c.s)), c.expected) << c.what;
    // A key with nothing read gives pkNoKey.
    EXPECT_EQ(Verify(CEcPublicKey(), digest, SignatureDer(r, s)), pkNoKey);
    const Bytes der = SignatureDer(r, s);
    // A null digest with a nonzero length gives pkBadSignature, and a null signature gives
    // pkDecodeError.
    EXPECT_EQ(key.Verify(nullptr, 32, der.data(), static_cast<uint32_t>(der.size())),
              pkBadSignature);
    EXPECT_EQ(key.Verify(digest.data(), static_cast<uint32_t>(digest.size()), nullptr, 8),
              pkDecodeError);
}

// Digests longer than the order use their leftmost octets; shorter ones
// are taken as they are; digests above n are reduced.
TEST_P(Ecdsa, DigestLengths)
{
    const CEcPublicKey key = Key();
    const Bytes longDigest(Size() + 16, 0xC3);
    Bytes mixed = longDigest;
    // The octets are i × 37 + 11 taken mod 256, so the leftmost and rightmost Size() octets
    // differ.
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = static_cast<uint8_t>(i * 37 + 11);
    const struct {
        const char* what;
        Bytes digest;
    } digests[] = {
        {"all ones, above n", Bytes(Size(), 0xFF)},
        {"longer than the order", mixed},
        {"SHA-1 length", Bytes(20, 0x91)},
        {"one octet", Bytes(1, 0x80)},
        {"empty", Bytes{}},
    };
    for (const auto& d : digests) {
        Bytes r, s;
        Sign(d.digest, r, s);
        EXPECT_EQ(Verify(key, d.digest, SignatureDer(r, s)), pkOK) << d.what;
    }
    // The long digest's first octets carry the whole value.
    Bytes r, s;
    Sign(mixed, r, s);
    const Bytes left(mixed.begin(), mixed.begin() + static_cast<long>(Size()));
    const Bytes right(mixed.end() - static_cast<long>(Size()), mixed.end());
    // Only the leftmost Size() octets count, so they alone verify, while the rightmost octets do
    // not.
    EXPECT_EQ(Verify(key, left, SignatureDer(r, s)), pkOK);
    EXPECT_EQ(Verify(key, right, SignatureDer(r, s)), pkBadSignature);
}

// u1 G + u2 Q at infinity: with Q = G, digest 1 and r = n - 1 the sum is
// (1 + n - 1) / s G, the point at infinity, which no signature matches.
TEST_P(Ecdsa, SumAtInfinityIsRefused)
{
    CEcPublicKey key;
    ASSERT_TRUE(key.ReadPoint(GetParam().curve, g_.data(), static_cast<uint32_t>(g_.size())));
    Bytes one(Size(), 0);
    one.back() = 1;
    // Several values of s are tried, so the refusal does not depend on one particular s.
    for (const uint8_t s : {uint8_t{1}, uint8_t{2}, uint8_t{7}}) {
        Bytes sBytes(Size(), 0);
        sBytes.back() = s;
        EXPECT_EQ(Verify(key, one, SignatureDer(OrderMinus(one), sBytes)), pkBadSignature);
    }
}

// Signatures made for chosen u1 = e / s and u2 = r / s with a key Q = t G,
// so that an addition inside u1 G + u2 Q meets its own operand and must
// double: with t = 1 and u1 = u2 = 1 the key's G is added to G; with
// t = (n + 1) / 2, u1 = 1 and u2 = 2 the accumulator 2Q = G meets the
// table's G.
TEST_P(Ecdsa, AdditionsThatMustDouble)
{
    BN_CTX* ctx = BN_CTX_new();
    const BIGNUM* n = EC_GROUP_get0_order(group_);
    BnPtr half(BN_new(), &BN_free);
    // n is odd, so (n + 1) / 2 is exact, and 2 · half ≡ 1 mod n. With Q = half · G this gives 2Q =
    // G.
    BN_add(half.get(), n, BN_value_one());
    BN_rshift1(half.get(), half.get());
    const struct {
        const char* what;
        const BIGNUM* t;
        BN_ULONG u1, u2;
    } cases[] = {
        {"Q = G, u1 = u2 = 1", BN_value_one(), 1, 1},
        {"Q = G / 2, u1 = 1, u2 = 2", half.get(), 1, 2},
    };
    for (const auto& c : cases) {
        BnPtr u1(BN_new(), &BN_free), u2(BN_new(), &BN_free), k(BN_new(), &BN_free);
        BN_set_word(u1.get(), c.u1);
        BN_set_word(u2.get(), c.u2);
        // k = u1 + u2 t, R = k G, r = x(R) mod n, s = r / u2, e = u1 s.
        BN_mod_mul(k.get(), u2.get(), c.t, n, ctx);
        BN_mod_add(k.get(), k.get(), u1.get(), n, ctx);
        std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> q(EC_POINT_new(group_), &EC_POINT_free),
            sum(EC_POINT_new(group_), &EC_POINT_free);
        ASSERT_TRUE(EC_POINT_mul(group_, q.get(), c.t, nullptr, nullptr, ctx));
        ASSERT_TRUE(EC_POINT_mul(group_, sum.get(), k.get(), nullptr, nullptr, ctx));
        BnPtr r(BN_new(), &BN_free), s(BN_new(), &BN_free), e(BN_new(), &BN_free);
        // r is the x-coordinate of kG reduced mod n. Since s = r / u2 and e = u1 · s, the
        // verifier's e / s and r / s come back to the chosen u1 and u2.
        ASSERT_TRUE(EC_POINT_get_affine_coordinates(group_, sum.get(), r.get(), nullptr, ctx));
        BN_nnmod(r.get(), r.get(), n, ctx);
        BN_mod_inverse(s.get(), u2.get(), n, ctx);
        BN_mod_mul(s.get(), s.get(), r.get(), n, ctx);
        BN_mod_mul(e.get(), u1.get(), s.get(), n, ctx);

        const Bytes point = Point(q.get(), POINT_CONVERSION_UNCOMPRESSED);
        CEcPublicKey key;
        ASSERT_TRUE(
            key.ReadPoint(GetParam().curve, point.data(), static_cast<uint32_t>(point.size())));
        // e is below n, so padding it to Size() octets keeps its value.
        EXPECT_EQ(Verify(key, BnBytes(e.get(), Size()),
                         SignatureDer(BnBytes(r.get(), Size()), BnBytes(s.get(), Size()))),
                  pkOK)
            << c.what;
    }
    BN_CTX_free(ctx);
}

// The instances are named by curve, e.g. Curves/Ecdsa.PointForms/P256.
INSTANTIATE_TEST_SUITE_P(Curves, Ecdsa, ::testing::ValuesIn(kCurves),
                         [](const ::testing::TestParamInfo<SCurveCase>& param) {
                             return std::string(param.param.name);
                         });

// Strict DER for ECDSA-Sig-Value: each variant below is refused before any
// arithmetic, and the reader leaves its targets unchanged.
TEST(EcdsaSignatureDer, OnlyStrictDerIsRead)
{
    // r has its top bit clear, so its INTEGER needs no 00 octet. highR has the top bit set, so it
    // does. s is deliberately short.
    const Bytes r = Hex("7f00112233445566778899aabbccddeeff00112233445566778899aabbccddee");
    const Bytes highR = Hex("8000112233445566778899aabbccddeeff00112233445566778899aabbccddee");
    const Bytes s = Hex("0102030405");
    const Bytes intR = UnsignedInteger(r), intS = UnsignedInteger(s);
    const Bytes body = Cat({intR, intS});
    const Bytes good = Tlv(0x30, body);

    const struct {
        const char* what;
        Bytes der;
    } refused[] = {
        {"empty", {}},
        {"long-form length of the SEQUENCE",
         Cat({{0x30, 0x81, static_cast<uint8_t>(body.size())}, body})},
        {"indefinite SEQUENCE", Cat({{0x30, 0x80}, body, {0x00, 0x00}})},
        {"trailing octet", Cat({good, {0x00}})},
        {"SET instead of SEQUENCE", Tlv(0x31, body)},
        {"one INTEGER", Tlv(0x30, intR)},
        {"three INTEGERs", Tlv(0x30, Cat({intR, intS, intS}))},
        {"superfluous leading zero", Tlv(0x30, Cat({Tlv(0x02, Cat({{0x00}, r})), intS}))},
        {"negative r", Tlv(0x30, Cat({Tlv(0x02, highR), intS}))},
        {"negative s", Tlv(0x30, Cat({intR, Tlv(0x02, {0xFF})}))},
        {"empty INTEGER", Tlv(0x30, Cat({Tlv(0x02, {}), intS}))},
        {"long-form length of an INTEGER", Tlv(0x30, Cat({{0x02, 0x81, 0x20}, r, intS}))},
        {"BIT STRING for s", Tlv(0x30, Cat({intR, Tlv(0x03, s)}))},
        {"constructed INTEGER", Tlv(0x30, Cat({Tlv(0x22, intS), intS}))},
        {"truncated", Bytes(good.begin(), good.end() - 1)},
    };
    for (const auto& c : refused) {
        // The targets are preloaded with a one-octet value, so the checks can show a refused read
        // leaves them unchanged.
        CBuffer readR(r.data(), 1), readS(s.data(), 1);
        EXPECT_FALSE(
            ReadEcdsaSignature(c.der.data(), static_cast<uint32_t>(c.der.size()), readR, readS))
            << c.what;
        EXPECT_EQ(ToBytes(readR), Bytes(r.begin(), r.begin() + 1)) << c.what;
        EXPECT_EQ(ToBytes(readS), Bytes(s.begin(), s.begin() + 1)) << c.what;
    }
    CBuffer readR, readS;
    ASSERT_TRUE(ReadEcdsaSignature(good.data(), static_cast<uint32_t>(good.size()), readR, readS));
    EXPECT_EQ(ToBytes(readR), r);
    EXPECT_EQ(ToBytes(readS), s);
    // A 00 octet before a set top bit is accepted and then dropped from the value read.
    const Bytes withHigh = SignatureDer(highR, s);
    ASSERT_TRUE(
        ReadEcdsaSignature(withHigh.data(), static_cast<uint32_t>(withHigh.size()), readR, readS));
    EXPECT_EQ(ToBytes(readR), highR) << "the 00 before a set top bit is not part of the value";
    // A null pointer with a nonzero length is refused.
    EXPECT_FALSE(ReadEcdsaSignature(nullptr, 8, readR, readS));
}

// SubjectPublicKeyInfo forms: libcrypto's own (named curve, uncompressed
// and compressed) are read; everything else is refused and leaves the key.
TEST(EcdsaSubjectPublicKeyInfo, NamedCurvesOnly)
{
    KeyPtr p256(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1), &EC_KEY_free);
    ASSERT_TRUE(EC_KEY_generate_key(p256.get()));
    // i2d_EC_PUBKEY allocates the output. A length of zero or below yields an empty byte string.
    const auto der = [&](EC_KEY* key) {
        unsigned char* out = nullptr;
        const int n = i2d_EC_PUBKEY(key, &out);
        Bytes bytes(out, out + (n > 0 ? n : 0));
        OPENSSL_free(out);
        return bytes;
    };
    const Bytes named = der(p256.get());
    // The same key is written with its point in compressed form.
    EC_KEY_set_conv_form(p256.get(), POINT_CONVERSION_COMPRESSED);
    const Bytes compressed = der(p256.get());
    EC_KEY_set_conv_form(p256.get(), POINT_CONVERSION_UNCOMPRESSED);
    // With the ASN.1 flag cleared, libcrypto writes explicit curve parameters instead of the
    // curve's name.
    EC_KEY_set_asn1_flag(p256.get(), 0); // explicit parameters
    const Bytes explicitParameters = der(p256.get());
    KeyPtr k256(EC_KEY_new_by_curve_name(NID_secp256k1), &EC_KEY_free);
    ASSERT_TRUE(EC_KEY_generate_key(k256.get()));
    const Bytes otherCurve = der(k256.get());

    // The pieces of the named form, to build the variants.
    const Bytes ecOid = Hex("06072a8648ce3d0201");
    const Bytes curveOid = Hex("06082a8648ce3d030107");
    const Bytes bits(named.end() - 66, named.end()); // 00 || 04 || X || Y
    const Bytes bitString = Tlv(0x03, bits);
    const auto spki = [&](const Bytes& algorithm, const Bytes& key) {
        return Tlv(0x30, Cat({Tlv(0x30, algorithm), key}));
    };
    // Rebuilding the named form must reproduce libcrypto's bytes exactly, so each variant below
    // differs only where its label says.
    ASSERT_EQ(spki(Cat({ecOid, curveOid}), bitString), named);
    Bytes unusedBits = bits;
    // The BIT STRING now declares one unused bit.
    unusedBits[0] = 1;
    const Bytes body = Cat({Tlv(0x30, Cat({ecOid, curveOid})), bitString});

    CEcPublicKey key;
    ASSERT_TRUE(key.ReadSubjectPublicKeyInfo(named.data(), static_cast<uint32_t>(named.size())));
    CBuffer point;
    key.ExportPoint(point);
    // The exported point is the BIT STRING content without its unused-bits octet.
    EXPECT_EQ(ToBytes(point), Bytes(bits.begin() + 1, bits.end()));
    CEcPublicKey fromCompressed;
    ASSERT_TRUE(fromCompressed.ReadSubjectPublicKeyInfo(compressed.data(),
                                                        static_cast<uint32_t>(compressed.size())));
    CBuffer same;
    fromCompressed.ExportPoint(same);
    EXPECT_EQ(ToBytes(same), ToBytes(point));

    const struct {
        const char* what;
        Bytes der;
    } refused[] = {
        {"explicit curve parameters", explicitParameters},
        {"secp256k1", otherCurve},
        {"no curve", spki(ecOid, bitString)},
        {"NULL parameters", spki(Cat({ecOid, {0x05, 0x00}}), bitString)},
        {"rsaEncryption", spki(Cat({Hex("06092a864886f70d010101"), curveOid}), bitString)},
        {"P-384 named for a P-256 point", spki(Cat({ecOid, Hex("06052b81040022")}), bitString)},
        {"unused bits", spki(Cat({ecOid, curveOid}), Tlv(0x03, unusedBits))},
        {"OCTET STRING for the point",
         spki(Cat({ecOid, curveOid}), Tlv(0x04, Bytes(bits.begin() + 1, bits.end())))},
        {"trailing octet", Cat({named, {0x00}})},
        {"long-form length", Cat({{0x30, 0x81, static_cast<uint8_t>(body.size())}, body})},
        {"extra member", Tlv(0x30, Cat({body, Tlv(0x05, {})}))},
        {"empty", {}},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(
            key.ReadSubjectPublicKeyInfo(c.der.data(), static_cast<uint32_t>(c.der.size())))
            << c.what;
        CBuffer kept;
        key.ExportPoint(kept);
        // A refused input must leave the point read from the named form in place.
        EXPECT_EQ(ToBytes(kept), ToBytes(point)) << c.what << ": the key must stay as it was";
    }
}

} // namespace
