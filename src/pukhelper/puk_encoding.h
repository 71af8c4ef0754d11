// EncodePuk: a PUK encrypted for the holder of a certificate.
//
// The certificate (bare Base64 of DER or BER; white space allowed, PEM armour
// not) is decoded and taken apart; only its subject public key is used: no
// validity period, issuer, signature, key usage or algorithm identifier is
// examined. The PUK bytes are encrypted with RSA-OAEP (SHA-1, MGF1-SHA1,
// empty label) under that key with a seed from the process generator, so
// two encodings of one PUK differ.
//
// Failures, in this order, each reported at once through the helper's error
// record (ReportPukAdminHelperError) and returned as E_INVALIDARG:
//   not Base64, not one BER element, not a certificate, or a subject key
//   that is not an RSAPublicKey of at most 2048 bits -> "Invalid certificate"
//   the PUK longer than k - 42 bytes for a k-byte modulus -> "Invalid PUK"
// and, returned as E_FAIL, when the process generator cannot draw the OAEP
// seed (no operating-system entropy yet) -> "The system's random source is
// unavailable".
// On S_OK out holds the Base64 text (no line breaks) of the k ciphertext
// bytes as a text buffer; on failure out is unchanged.
// Throws std::bad_alloc when memory runs out.
#pragma once

#include "quillet/buffer.h"
#include "velmora/types.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// puk: the narrow bytes to encrypt (any bytes, also none); cert:
// zero-terminated narrow Base64 text (null counts as empty).
[[nodiscard]] HRESULT EncodePuk(const void* puk, uint32_t pukLength, const char* cert,
                                Quillet::CBuffer& out);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
