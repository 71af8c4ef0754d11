// CRSASignature: RSA signatures with PKCS#1 v1.5 padding (block type 01).
//
// Sign pads the caller's bytes as 00 01 FF..FF 00 data and applies the
// private key; the caller supplies any DigestInfo. Verify opens the block
// with the public key, checks its form (00 01, at least eight FF bytes, a 00
// separator) and compares its content with the caller's bytes exactly, so a
// DigestInfo and a bare digest are both possible contents.
//
// Results of Verify: pkNoKey without a public key; pkDataTooLong for a
// signature longer than the modulus; pkDecodeError when its number is not
// below the modulus or the block is malformed; pkBadSignature when a
// well-formed block holds other bytes; pkOK.
#pragma once

#include "quillet/rsa_base.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CRSASignature : public virtual CRSABase {
public:
    explicit CRSASignature(IRandomGenerator* generator = nullptr) noexcept;

    // Writes the DER NULL, 05 00.
    [[nodiscard]] EPKResult GetParameters(CBuffer& out) const override;
    // Accepts anything: pkOK.
    [[nodiscard]] EPKResult SetParameters(const CBuffer& parameters) override;
    [[nodiscard]] bool HasParameters() const noexcept override { return true; }
    // pkNotSupported.
    [[nodiscard]] EPKResult Encrypt(const void* data, uint32_t length, CBuffer& out) const override;
    [[nodiscard]] EPKResult Decrypt(const void* data, uint32_t length, CBuffer& out) const override;
    // pkNoKey without a private key; pkDataTooLong when length > k - 11.
    [[nodiscard]] EPKResult Sign(const void* data, uint32_t length, CBuffer& out) const override;
    [[nodiscard]] EPKResult Verify(const void* data, uint32_t length, const void* signature,
                                   uint32_t signatureLength) const override;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
