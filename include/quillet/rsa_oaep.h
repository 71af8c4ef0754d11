// CRSAEncryptionOAEP: RSA encryption with EME-OAEP (PKCS#1 v2.1), SHA-1,
// MGF1 with SHA-1 and the empty label.
//
// Parameters are an empty SEQUENCE (30 00), which stands for exactly these
// choices; nothing else is accepted. Encrypt draws the 20-byte seed from the
// key object's generator. Decrypt reports every malformed block with the one
// result pkDecodeError.
//
// Results of Encrypt: pkNoParameters, pkNoKey, pkDataTooLong when the
// message is longer than k - 42 bytes, pkNotSupported for an object made
// without a generator (there is no source for the seed), pkNoRandom when the
// generator cannot draw the seed (nothing is written), pkOK. Results of Decrypt:
// pkNoParameters, pkNoKey, pkDataTooLong for a ciphertext longer than k,
// pkDecodeError, pkOK.
#pragma once

#include "quillet/buffer.h"
#include "quillet/rsa_base.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CRSAEncryptionOAEP : public virtual CRSABase {
public:
    // out[0 .. outLength) = mask generated from the seed.
    using MaskFunction = void (*)(uint8_t* out, uint32_t outLength, const uint8_t* seed,
                                  uint32_t seedLength);
    // out = digest of the data.
    using HashFunction = void (*)(CBuffer& out, const uint8_t* data, uint32_t length);

    explicit CRSAEncryptionOAEP(IRandomGenerator* generator = nullptr) noexcept;
    ~CRSAEncryptionOAEP() override = default; // the label wipes itself

    // Writes the empty SEQUENCE, 30 00.
    [[nodiscard]] EPKResult GetParameters(CBuffer& out) const override;
    // Only an encoding of one element with identifier 30 and no content;
    // otherwise pkInvalidParameters and nothing changes.
    [[nodiscard]] EPKResult SetParameters(const CBuffer& parameters) override;
    [[nodiscard]] bool HasParameters() const noexcept override { return parametersSet_; }
    [[nodiscard]] EPKResult Encrypt(const void* data, uint32_t length, CBuffer& out) const override;
    [[nodiscard]] EPKResult Decrypt(const void* data, uint32_t length, CBuffer& out) const override;
    // pkNotSupported.
    [[nodiscard]] EPKResult Sign(const void* data, uint32_t length, CBuffer& out) const override;
    [[nodiscard]] EPKResult Verify(const void* data, uint32_t length, const void* signature,
                                   uint32_t signatureLength) const override;

    // The routines SetParameters installs: MGF1 with SHA-1, and SHA-1.
    static void MaskGenerationSHA1(uint8_t* out, uint32_t outLength, const uint8_t* seed,
                                   uint32_t seedLength);
    static void HashSHA1(CBuffer& out, const uint8_t* data, uint32_t length);

private:
    bool parametersSet_ = false;
    MaskFunction mask_ = nullptr;
    HashFunction hash_ = nullptr;
    CBuffer label_;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
