// ECDSA signature verification on the curves P-256 (prime256v1) and P-384
// (secp384r1), and the readers of its inputs: an elliptic-curve
// SubjectPublicKeyInfo and a DER ECDSA-Sig-Value.
//
// A caller holding a certification request or a certificate verifies its
// signature in three steps:
//
//   CEcPublicKey key;
//   if (!key.ReadSubjectPublicKeyInfo(spkiElement)) -> not an EC key we take
//   digest = SHA-2(signed bytes)                    -> the caller's hash
//   key.Verify(digest, digestLength, der, derLength) == pkOK -> valid
//
// Everything here reads public data only and is not constant-time. Every
// reader is total: any input, no crash, false (or an error result) and the
// target unchanged on failure.
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"
#include "quillet/pk_algorithm.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

enum EEcCurve : int32_t {
    ecNone = 0,
    ecP256 = 1, // prime256v1, 1.2.840.10045.3.1.7
    ecP384 = 2, // secp384r1, 1.3.132.0.34
};

// The curve a namedCurve identifier (dotted text) names; ecNone for others.
EEcCurve EcCurveFromOid(const CBuffer& oidText) noexcept;
// Octets of a coordinate, a scalar and each half of a raw signature: 32 for
// P-256, 48 for P-384, 0 for ecNone.
uint32_t EcCoordinateBytes(EEcCurve curve) noexcept;

// The DER ECDSA-Sig-Value, SEQUENCE { r INTEGER, s INTEGER }, in strict
// DER: definite minimal lengths, exactly two INTEGERs, each non-empty,
// minimal (no superfluous leading 00 or FF) and not negative, and nothing
// after the SEQUENCE. r and s receive the magnitudes as big-endian octets
// without leading zeros (empty for the value 0). On failure both are
// unchanged. The range of r and s is not checked here (see Verify).
[[nodiscard]] bool ReadEcdsaSignature(const void* der, uint32_t length, CBuffer& r, CBuffer& s);

class CEcPublicKey {
public:
    CEcPublicKey() noexcept = default;

    // An elliptic-curve SubjectPublicKeyInfo:
    //   SEQUENCE { SEQUENCE { id-ecPublicKey, namedCurve OID },
    //              BIT STRING (no unused bits) holding the point }
    // with namedCurve prime256v1 or secp384r1 (explicit curve parameters
    // and implicitlyCA are refused) and a point ReadPoint accepts. Every
    // length in it must be DER's (definite and minimal). On failure the
    // object keeps the key it held before.
    [[nodiscard]] bool ReadSubjectPublicKeyInfo(const CASN1Element& spki);
    // The same from the DER bytes of the SubjectPublicKeyInfo, which must
    // be exactly one element.
    [[nodiscard]] bool ReadSubjectPublicKeyInfo(const void* der, uint32_t length);

    // An encoded point of the curve (SEC 1): uncompressed 04 || X || Y or
    // compressed 02 / 03 || X (03 for odd Y), coordinates of exactly
    // EcCoordinateBytes octets. Accepted only when the coordinates are below
    // p and the point lies on the curve; the encoding of the point at
    // infinity (00) and the hybrid forms (06, 07) are refused, and so is any
    // curve other than ecP256 and ecP384. On failure the object keeps the key
    // it held before.
    [[nodiscard]] bool ReadPoint(EEcCurve curve, const void* bytes, uint32_t length);

    // ecNone until a key has been read.
    EEcCurve GetCurve() const noexcept { return curve_; }
    bool HasKey() const noexcept { return curve_ != ecNone; }
    // The point, uncompressed (04 || X || Y); out is emptied without a key.
    void ExportPoint(CBuffer& out) const;

    // Verifies a DER ECDSA-Sig-Value over a digest of any length. The
    // digest is read as SEC 1 says: when it is longer than the group order
    // (a SHA-512 digest with P-256) its leftmost octets of the order's
    // length are used, a shorter digest is taken as it is. Results:
    //   pkOK            the signature is valid for this key and digest;
    //   pkNoKey         no key has been read;
    //   pkDecodeError   the signature is not a strict DER ECDSA-Sig-Value
    //                   (ReadEcdsaSignature) or r or s is outside [1, n - 1];
    //   pkBadSignature  a well-formed signature that does not match (also
    //                   for a null digest with a non-zero length).
    [[nodiscard]] EPKResult Verify(const void* digest, uint32_t digestLength, const void* signature,
                                   uint32_t signatureLength) const;

private:
    EEcCurve curve_ = ecNone;
    // The affine point's coordinates as little-endian 64-bit limbs
    // (4 used for P-256, 6 for P-384), not in any Montgomery form.
    uint64_t x_[6] = {};
    uint64_t y_[6] = {};
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
