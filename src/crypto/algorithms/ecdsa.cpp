// ECDSA verification on P-256 and P-384; see include/quillet/ecdsa.h.
#include "quillet/ecdsa.h"

#include "crypto/algorithms/ec_point.h"
#include "platform/secure_zero.h"
#include "quillet/algorithm_identifier.h"
#include "quillet/object_identifier.h"
#include "quillet/oids.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

using namespace Ec;

// ---- the curves ----------------------------------------------------------

constexpr uint64_t HexDigit(char c) noexcept
{
    // Expects lowercase hex: '0'..'9' give 0..9 and 'a'..'f' give 10..15 through c - 'a' + 10.
    // Hex's text is always lowercase.
    return c <= '9' ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(c - 'a' + 10);
}

// 16 N lowercase hex digits, most significant first.
template <unsigned N>
constexpr SNumber<N> Hex(const char* text) noexcept
{
    SNumber<N> r;
    // Each digit is shifted into the limb that holds it, with limbs counted from the least
    // significant end. With N = 4, digits 0..15 land in limb 3, since (63 - 0) / 16 = 3, and
    // digits 48..63 land in limb 0. Sixteen shifts by 4 leave a limb's first digit in its top
    // nibble.
    for (unsigned i = 0; i < 16 * N; ++i) {
        const unsigned limb = (16 * N - 1 - i) / 16;
        r.v[limb] = (r.v[limb] << 4) | HexDigit(text[i]);
    }
    return r;
}

template <unsigned N>
constexpr SCurve<N> MakeCurve(const char* p, const char* n, const char* b, const char* gx,
                              const char* gy) noexcept
{
    // Value-initialized, so every field starts at zero before being set.
    SCurve<N> c{};
    c.p = MakeModulus(Hex<N>(p));
    c.n = MakeModulus(Hex<N>(n));
    // b and the generator go into Montgomery form modulo p, as the point arithmetic expects; n
    // stays only a modulus for scalar arithmetic.
    c.b = ToMont(Hex<N>(b), c.p);
    c.gx = ToMont(Hex<N>(gx), c.p);
    c.gy = ToMont(Hex<N>(gy), c.p);
    // 32 octets for the four-limb curve, 48 for the six-limb one.
    c.bytes = 8 * N;
    return c;
}

// The arguments are, in order, p, n, b and the generator's x and y, each as 64 hex digits for four
// limbs.
constexpr SCurve<4> kP256 =
    MakeCurve<4>("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
                 "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
                 "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
                 "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
                 "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");

// Each argument is split into two adjacent literals that join into 96 digits, the 16 N that Hex
// reads for six limbs.
constexpr SCurve<6> kP384 = MakeCurve<6>("fffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
                                         "ffffffeffffffff0000000000000000ffffffff",
                                         "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f"
                                         "4372ddf581a0db248b0a77aecec196accc52973",
                                         "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5"
                                         "013875ac656398d8a2ed19d2a85c8edd3ec2aef",
                                         "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e08"
                                         "2542a385502f25dbf55296c3a545e3872760ab7",
                                         "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b"
                                         "5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f");

// Width of the generator's non-adjacent form: its table holds the odd
// multiples G, 3G, ..., (2^(w-1) - 1) G in affine form, built once.
constexpr unsigned kGeneratorWidth = 8;
// Width-8 digits are odd and below 128 in absolute value, so 2^6 = 64 entries hold 1G, 3G, ...,
// 127G; digit d uses entry d / 2.
constexpr unsigned kGeneratorEntries = 1u << (kGeneratorWidth - 2);
// Width for the public key, whose odd multiples are made for each call.
constexpr unsigned kKeyWidth = 5;
// Width 5 gives 2^3 = 8 entries, for 1Q, 3Q, ..., 15Q.
constexpr unsigned kKeyEntries = 1u << (kKeyWidth - 2);

template <unsigned N>
struct SGeneratorTable {
    // odd[i] holds (2i + 1) G in affine Montgomery form, so the main loop can use the cheaper
    // mixed addition.
    SAffine<N> odd[kGeneratorEntries];
};

template <unsigned N>
SGeneratorTable<N> BuildGeneratorTable(const SCurve<N>& c) noexcept
{
    SGeneratorTable<N> table;
    // Z is Montgomery one, so g is the affine generator itself.
    const SJacobian<N> g{c.gx, c.gy, c.p.one};
    const SJacobian<N> twice = Double(c, g);
    SJacobian<N> multiple = g;
    table.odd[0] = {c.gx, c.gy};
    for (unsigned i = 1; i < kGeneratorEntries; ++i) {
        // Adding 2G each step walks through G, 3G, 5G, and so on.
        multiple = Add(c, multiple, twice);
        // One inversion per entry; the cost is paid only when the table is first built.
        table.odd[i] = ToAffine(c, multiple);
    }
    return table;
}

const SGeneratorTable<4>& GeneratorTable(const SCurve<4>& c) noexcept
{
    // Built on the first call and kept. Later calls return the same table and ignore c, which is
    // fine because only kP256 has four limbs.
    static const SGeneratorTable<4> table = BuildGeneratorTable(c);
    return table;
}

const SGeneratorTable<6>& GeneratorTable(const SCurve<6>& c) noexcept
{
    // The same as the four-limb overload; the limb count chooses the overload and so the curve.
    static const SGeneratorTable<6> table = BuildGeneratorTable(c);
    return table;
}

// ---- points ---------------------------------------------------------------

template <unsigned N>
SNumber<N> Limbs(const uint64_t* limbs) noexcept
{
    SNumber<N> r;
    // Least significant limb first, the order ReadPoint stores in x_ and y_.
    for (unsigned i = 0; i < N; ++i)
        r.v[i] = limbs[i];
    return r;
}

// Big-endian octets (at most 8 N of them) into a number.
template <unsigned N>
SNumber<N> FromShortBytes(const uint8_t* bytes, uint32_t length) noexcept
{
    // Right-aligns the octets behind leading zeros, so 20 octets land at offset 12 of 32. Callers
    // keep length at or below 8 N, or the offset would wrap.
    uint8_t padded[8 * N] = {};
    if (length != 0) // an empty buffer may have no storage at all
        std::memcpy(padded + (8 * N - length), bytes, length);
    return FromBytes<N>(padded);
}

// Reads an encoded point into plain (not Montgomery) affine coordinates.
template <unsigned N>
bool DecodePoint(const SCurve<N>& c, const uint8_t* bytes, uint32_t length, SNumber<N>& xOut,
                 SNumber<N>& yOut) noexcept
{
    const uint32_t size = 8 * N;
    if (length == 0)
        return false;
    const uint8_t form = bytes[0];
    // Uncompressed points are 0x04, x, y (65 octets on P-256, 97 on P-384). Compressed points are
    // 0x02 or 0x03, then x (33 or 49 octets). Any other leading octet or length is refused,
    // including a lone 0x00.
    const bool uncompressed = form == 0x04 && length == 1 + 2 * size;
    const bool compressed = (form == 0x02 || form == 0x03) && length == 1 + size;
    if (!uncompressed && !compressed)
        return false;
    const SNumber<N> x = FromBytes<N>(bytes + 1);
    // A coordinate at or above p is a non-canonical encoding and is refused.
    if (!Less(x, c.p.m))
        return false;
    // xm is for the curve arithmetic; x stays plain for the output.
    const SNumber<N> xm = ToMont(x, c.p);
    SNumber<N> y;
    if (uncompressed) {
        y = FromBytes<N>(bytes + 1 + size);
        // Both sides of the curve equation are compared in Montgomery form.
        if (!Less(y, c.p.m) || !IsOnCurve(c, SAffine<N>{xm, ToMont(y, c.p)}))
            return false;
    } else {
        // p = 3 mod 4: a square root of a square v is v^((p + 1) / 4).
        const SNumber<N> right = CurveRight(c, xm);
        SNumber<N> exponent;
        SNumber<N> one;
        one.v[0] = 1;
        // Builds (p + 1) / 4: first p + 1, then a two-bit shift right across limbs. Each limb
        // takes the low two bits of the limb above it through the << 62.
        AddWords(exponent, c.p.m, one); // p + 1 stays below 2^(64 N)
        for (unsigned i = 0; i < N; ++i)
            exponent.v[i] = (exponent.v[i] >> 2) | (i + 1 < N ? exponent.v[i + 1] << 62 : 0);
        const SNumber<N> root = MontPow(right, exponent, c.p);
        // root^2 equals right only when right is a square, that is, when some y lies on the curve
        // at x.
        if (!Equal(MontSqr(root, c.p), right))
            return false; // x is not the abscissa of a point
        // Back to plain form, so that the parity tested below is that of the real integer.
        y = FromMont(root, c.p);
        // 0x02 asks for an even y and 0x03 for an odd one.
        const uint64_t wantOdd = form & 1;
        // p - y has the other parity because p is odd. The only exception is y = 0, which maps to
        // itself.
        if ((y.v[0] & 1) != wantOdd)
            y = ModNeg(y, c.p.m);
        if ((y.v[0] & 1) != wantOdd)
            return false; // y = 0 has no odd form
    }
    xOut = x;
    yOut = y;
    return true;
}

// ---- verification ---------------------------------------------------------

// u1 G + u2 Q by interleaved non-adjacent forms; Q in Montgomery form.
template <unsigned N>
SJacobian<N> DoubleScalar(const SCurve<N>& c, const SGeneratorTable<N>& table, const SNumber<N>& u1,
                          const SNumber<N>& u2, const SAffine<N>& q) noexcept
{
    int8_t nafG[64 * N + 1];
    int8_t nafQ[64 * N + 1];
    // u1 uses the wide window with the prebuilt table; u2 uses a narrow one, because Q's table is
    // built for each call.
    const unsigned lengthG = Wnaf(u1, kGeneratorWidth, nafG);
    const unsigned lengthQ = Wnaf(u2, kKeyWidth, nafQ);

    // odd[i] = (2i + 1) Q, left in Jacobian form to avoid inversions, so these additions use the
    // full Add.
    SJacobian<N> odd[kKeyEntries];
    odd[0] = {q.x, q.y, c.p.one};
    const SJacobian<N> twice = Double(c, odd[0]);
    for (unsigned i = 1; i < kKeyEntries; ++i)
        odd[i] = Add(c, odd[i - 1], twice);

    // Z = 0: the accumulator starts at infinity.
    SJacobian<N> acc{c.p.one, c.p.one, SNumber<N>{}};
    // Horner's rule from the top digit of the longer form down to digit 0. The shorter form reads
    // as zeros above its length because Wnaf clears every entry.
    for (unsigned i = lengthG > lengthQ ? lengthG : lengthQ; i-- > 0;) {
        // Skips doubling infinity, since the result would stay infinity.
        if (!IsInfinity(acc))
            acc = Double(c, acc);
        // For an odd d, entry d / 2 is dG: d = 5 picks entry 2 = 5G, and d = -5 picks the same
        // entry negated.
        if (const int d = nafG[i]; d > 0)
            acc = AddMixed(c, acc, table.odd[d / 2]);
        else if (d < 0)
            acc = AddMixed(c, acc, Negate(c, table.odd[-d / 2]));
        if (const int d = nafQ[i]; d > 0)
            acc = Add(c, acc, odd[d / 2]);
        else if (d < 0)
            acc = Add(c, acc, Negate(c, odd[-d / 2]));
    }
    // Clears the digits of u1, which come from the digest.
    SecureZero(nafG, sizeof(nafG));
    return acc;
}

template <unsigned N>
EPKResult VerifyOn(const SCurve<N>& c, const uint64_t* keyX, const uint64_t* keyY,
                   const uint8_t* digest, uint32_t digestLength, const CBuffer& rBytes,
                   const CBuffer& sBytes) noexcept
{
    const uint32_t size = 8 * N;
    // An integer longer than a coordinate cannot be below n. The check also keeps FromShortBytes
    // within its 8 N limit.
    if (rBytes.GetLength() > size || sBytes.GetLength() > size)
        return pkDecodeError;
    const SNumber<N> r = FromShortBytes<N>(rBytes.GetData(), rBytes.GetLength());
    const SNumber<N> s = FromShortBytes<N>(sBytes.GetData(), sBytes.GetLength());
    // Both r and s must lie in [1, n - 1].
    if (IsZero(r) || !Less(r, c.n.m) || IsZero(s) || !Less(s, c.n.m))
        return pkDecodeError;

    // The order has exactly 8 N octets' worth of bits: the leftmost bits of
    // a longer digest are its first octets.
    SNumber<N> e = FromShortBytes<N>(digest, digestLength < size ? digestLength : size);
    // The leftmost 8 N octets are below 2^(64 N), which is below 2n, so one subtraction reduces e.
    if (!Less(e, c.n.m))
        SubWords(e, e, c.n.m); // e < 2^(64 N) < 2 n

    // s^-1 R, so that one product with it gives the plain e s^-1.
    const SNumber<N> sInverse = ToMont(ModInverse(s, c.n.m), c.n);
    // MontMul gives a b R^-1 mod n, so e times s^-1 R comes out as the plain value e s^-1.
    SNumber<N> u1 = MontMul(e, sInverse, c.n);
    const SNumber<N> u2 = MontMul(r, sInverse, c.n);

    // The key is stored as plain limbs and converted here to Montgomery form modulo p.
    const SAffine<N> q{ToMont(Limbs<N>(keyX), c.p), ToMont(Limbs<N>(keyY), c.p)};
    const SJacobian<N> sum = DoubleScalar(c, GeneratorTable(c), u1, u2, q);
    // Clears e and u1, which are derived from the digest.
    SecureZero(&e, sizeof(e));
    SecureZero(&u1, sizeof(u1));
    // Infinity has no x coordinate, so the signature fails.
    if (IsInfinity(sum))
        return pkBadSignature;

    // x(sum) mod n == r, without the inversion: x = X / Z^2 is r or r + n
    // (both below p), that is X == r Z^2 or X == (r + n) Z^2.
    const SNumber<N> z2 = MontSqr(sum.z, c.p);
    // If x = r, then X = x Z^2 = r Z^2, so no inversion is needed.
    if (Equal(MontMul(ToMont(r, c.p), z2, c.p), sum.x))
        return pkOK;
    SNumber<N> rn;
    // A zero return means r + n did not carry. The sum must also be below p to be a possible x.
    if (AddWords(rn, r, c.n.m) == 0 && Less(rn, c.p.m) &&
        Equal(MontMul(ToMont(rn, c.p), z2, c.p), sum.x))
        return pkOK;
    return pkBadSignature;
}

// ---- DER -----------------------------------------------------------------

// The size of an element's definite, minimal encoding (one identifier
// octet, as CASN1Element writes it).
uint64_t DerSize(const CASN1Element& element) noexcept
{
    const uint64_t length = element.content.GetLength();
    // One tag octet plus one length octet, which is enough for lengths up to 127.
    uint64_t header = 2;
    // The long form adds one octet per length byte: length 300 needs two, giving a header of 4 and
    // a total of 304.
    if (length >= 128) {
        for (uint64_t rest = length; rest > 0; rest >>= 8)
            ++header;
    }
    return header + length;
}

// Every length inside the element is definite and minimal: the children of
// each constructed element fill its content exactly with DER-sized
// encodings, down to depth levels; deeper nesting is refused.
bool HasDerLengths(const CASN1Element& element, uint32_t depth)
{
    // DER never uses indefinite lengths.
    if (element.indefinite)
        return false;
    if (!element.IsConstructed())
        return true;
    // Constructed elements are refused once the depth budget runs out, which bounds the recursion.
    if (depth == 0)
        return false;
    CASN1Cursor cursor(element);
    CASN1Element child;
    uint64_t total = 0;
    while (cursor.Next(child)) {
        if (!HasDerLengths(child, depth - 1))
            return false;
        // The sizes of the minimal child encodings must add up to the content length. A child with
        // a longer length form, or stray bytes, breaks the sum.
        total += DerSize(child);
    }
    return total == element.content.GetLength();
}

// Decodes exactly one element in DER from the bytes.
bool DecodeDer(const void* der, uint32_t length, uint32_t depth, CASN1Element& out)
{
    CASN1Element element;
    // Empty input and a null pointer are refused before decoding.
    if (length == 0 || der == nullptr || !element.Decode(der, length))
        return false;
    // Requiring the minimal size to equal the whole input refuses a non-minimal outer length and
    // any trailing bytes.
    if (DerSize(element) != length || !HasDerLengths(element, depth))
        return false;
    // out is written only on success.
    out = static_cast<CASN1Element&&>(element);
    return true;
}

// A non-negative, minimally encoded INTEGER; out receives its magnitude.
bool ReadUnsignedInteger(const CASN1Element& element, CBuffer& out)
{
    if (element.tag != Asn1Tag::Integer)
        return false;
    const uint32_t length = element.content.GetLength();
    const uint8_t* bytes = element.content.GetData();
    // Refuses empty content and negative values, whose top bit is set.
    if (length == 0 || (bytes[0] & 0x80) != 0)
        return false;
    // A leading zero is kept only as a sign octet before a byte with its top bit set: 00 7f is
    // refused, 00 80 is accepted.
    if (length >= 2 && bytes[0] == 0 && (bytes[1] & 0x80) == 0)
        return false;
    const uint32_t skip = bytes[0] == 0 ? 1 : 0;
    // Drops the sign octet, so 00 80 yields 80. A lone 00 yields an empty magnitude, which
    // VerifyOn reads as zero and refuses.
    out.Assign(bytes + skip, length - skip);
    return true;
}

} // namespace

EEcCurve EcCurveFromOid(const CBuffer& oidText) noexcept
{
    if (oidText.EqualsString(Oid::Prime256v1))
        return ecP256;
    if (oidText.EqualsString(Oid::Secp384r1))
        return ecP384;
    // Any other curve identifier maps to ecNone.
    return ecNone;
}

uint32_t EcCoordinateBytes(EEcCurve curve) noexcept
{
    switch (curve) {
    case ecP256: return kP256.bytes;
    case ecP384: return kP384.bytes;
    case ecNone: break;
    }
    // 0 marks no key or an unknown curve.
    return 0;
}

bool ReadEcdsaSignature(const void* der, uint32_t length, CBuffer& r, CBuffer& s)
{
    CASN1Element sequence;
    // Depth 1 allows a sequence whose children are all primitive, as two INTEGERs are.
    if (!DecodeDer(der, length, 1, sequence) || sequence.tag != Asn1Tag::Sequence)
        return false;
    CASN1Element children[2];
    if (!ReadChildren(sequence, children))
        return false;
    CBuffer readR;
    CBuffer readS;
    if (!ReadUnsignedInteger(children[0], readR) || !ReadUnsignedInteger(children[1], readS))
        return false;
    // r and s change only after both INTEGERs are read.
    r = readR;
    s = readS;
    return true;
}

bool CEcPublicKey::ReadSubjectPublicKeyInfo(const CASN1Element& spki)
{
    // Depth 2 covers the algorithm identifier, a sequence nested inside this one.
    if (spki.tag != Asn1Tag::Sequence || !HasDerLengths(spki, 2))
        return false;
    CASN1Element children[2];
    if (!ReadChildren(spki, children))
        return false;
    CAlgorithmIdentifier algorithm;
    // Requires the EC public-key algorithm with its parameters present; the parameters must be a
    // curve identifier.
    if (!algorithm.Read(children[0]) || !algorithm.algorithm.EqualsString(Oid::EcPublicKey) ||
        !algorithm.hasParameters)
        return false;
    CBuffer curveOid;
    if (!ReadObjectIdentifier(algorithm.parameters, curveOid))
        return false;
    const EEcCurve curve = EcCurveFromOid(curveOid);
    CBitString point;
    // The bit string must have no unused bits, so whole octets form the point.
    if (curve == ecNone || !point.Read(children[1]) || point.unusedBits != 0)
        return false;
    return ReadPoint(curve, point.bytes.GetData(), point.bytes.GetLength());
}

bool CEcPublicKey::ReadSubjectPublicKeyInfo(const void* der, uint32_t length)
{
    CASN1Element spki;
    // The short-circuit runs the element overload only on a single, fully DER-encoded element.
    return DecodeDer(der, length, 2, spki) && ReadSubjectPublicKeyInfo(spki);
}

bool CEcPublicKey::ReadPoint(EEcCurve curve, const void* bytes, uint32_t length)
{
    const auto* octets = static_cast<const uint8_t*>(bytes);
    // A null pointer passes only with length 0, which DecodePoint then refuses.
    if ((octets == nullptr && length != 0) || (curve != ecP256 && curve != ecP384))
        return false; // also any value outside the enumeration
    switch (curve) {
    case ecP256: {
        SNumber<4> x, y;
        if (!DecodePoint(kP256, octets, length, x, y))
            return false;
        // Clears the whole arrays before writing four limbs, so any higher limbs are zero.
        std::memset(x_, 0, sizeof(x_));
        std::memset(y_, 0, sizeof(y_));
        std::memcpy(x_, x.v, sizeof(x.v));
        std::memcpy(y_, y.v, sizeof(y.v));
        break;
    }
    case ecP384: {
        SNumber<6> x, y;
        if (!DecodePoint(kP384, octets, length, x, y))
            return false;
        std::memcpy(x_, x.v, sizeof(x.v));
        std::memcpy(y_, y.v, sizeof(y.v));
        break;
    }
    case ecNone: return false;
    }
    // Every failure returns before any member is written, so a failed read keeps the previous key.
    curve_ = curve;
    return true;
}

void CEcPublicKey::ExportPoint(CBuffer& out) const
{
    const uint32_t size = EcCoordinateBytes(curve_);
    if (size == 0) {
        out.Reset(0);
        return;
    }
    // Always the uncompressed form: 0x04, then X, then Y.
    CBuffer point(1 + 2 * size);
    uint8_t* bytes = point.GetMutableData();
    bytes[0] = 0x04;
    for (uint32_t i = 0; i < size; ++i) {
        // Octet i is big-endian. With size 32, i = 0 takes limb 3 at shift 56 and i = 31 takes
        // limb 0 at shift 0.
        const uint32_t limb = (size - 1 - i) / 8;
        const uint32_t shift = 8 * ((size - 1 - i) % 8);
        bytes[1 + i] = static_cast<uint8_t>(x_[limb] >> shift);
        bytes[1 + size + i] = static_cast<uint8_t>(y_[limb] >> shift);
    }
    out = point;
}

EPKResult CEcPublicKey::Verify(const void* digest, uint32_t digestLength, const void* signature,
                               uint32_t signatureLength) const
{
    if (curve_ == ecNone)
        return pkNoKey;
    CBuffer r;
    CBuffer s;
    // The signature is parsed first, so DER problems report pkDecodeError.
    if (!ReadEcdsaSignature(signature, signatureLength, r, s))
        return pkDecodeError;
    if (digest == nullptr && digestLength != 0)
        return pkBadSignature;
    static const uint8_t kNoDigest = 0;
    // An empty digest with no pointer gets a valid address. Length 0 makes FromShortBytes skip the
    // copy, so e is zero.
    const auto* digestBytes = digest != nullptr ? static_cast<const uint8_t*>(digest) : &kNoDigest;
    if (curve_ == ecP256)
        return VerifyOn(kP256, x_, y_, digestBytes, digestLength, r, s);
    return VerifyOn(kP384, x_, y_, digestBytes, digestLength, r, s);
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
