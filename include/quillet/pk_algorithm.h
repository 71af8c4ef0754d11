// IPKAlgorithm: the public-key algorithm interface of the library, and its
// result code EPKResult.
//
// An algorithm object holds a public and a private key half, independent of
// each other, and the parameters of its padding scheme. Every operation that
// can fail returns an EPKResult; outputs are written only on pkOK. The only
// exception that leaves an operation is std::bad_alloc while an output
// buffer is built.
#pragma once

#include "quillet/buffer.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

enum EPKResult : int32_t {
    pkOK = 0,
    pkNotSupported = 1,      // the operation does not exist for this class
    pkNoKey = 2,             // the key half the operation needs is not loaded
    pkNoParameters = 3,      // padding parameters have not been set
    pkInvalidKey = 4,        // malformed key encoding or inconsistent numbers
    pkInvalidKeySize = 5,    // requested key size outside the supported range
    pkInvalidParameters = 6, // the parameter encoding is not accepted
    pkBadSignature = 7,      // well-formed signature that does not match the data
    pkDecodeError = 8,       // not a valid padded block, or not below the modulus
    pkDataTooLong = 9,       // the input does not fit the key
    pkNoRandom = 10,         // the generator could not supply random bytes
};

class IPKAlgorithm {
public:
    // Wipes the key numbers.
    virtual ~IPKAlgorithm() = default;
    // The key sizes GenerateKeyPair accepts, in bits.
    virtual void GetKeySizeRange(uint32_t& minBits, uint32_t& maxBits) const noexcept = 0;
    // Makes a new key pair of the given size; both halves are replaced.
    [[nodiscard]] virtual EPKResult GenerateKeyPair(uint32_t bits) = 0;
    // Forgets both halves (the numbers stay until overwritten or destroyed).
    virtual void ClearKeys() noexcept = 0;
    // DER encodings of the key halves; out is replaced.
    [[nodiscard]] virtual EPKResult ExportPublicKey(CBuffer& out) const = 0;
    [[nodiscard]] virtual EPKResult ExportPrivateKey(CBuffer& out) const = 0;
    // DER encoding of the padding parameters; out is replaced.
    [[nodiscard]] virtual EPKResult GetParameters(CBuffer& out) const = 0;
    // Load a key half from its DER encoding. On failure the object keeps
    // whatever it held before.
    [[nodiscard]] virtual EPKResult ImportPublicKey(const CBuffer& key) = 0;
    [[nodiscard]] virtual EPKResult ImportPrivateKey(const CBuffer& key) = 0;
    // Sets the padding parameters from their DER encoding.
    [[nodiscard]] virtual EPKResult SetParameters(const CBuffer& parameters) = 0;
    [[nodiscard]] virtual bool HasPublicKey() const noexcept = 0;
    [[nodiscard]] virtual bool HasPrivateKey() const noexcept = 0;
    [[nodiscard]] virtual bool HasParameters() const noexcept = 0;
    // Both halves loaded and belonging to one key (same modulus and exponent).
    [[nodiscard]] virtual bool CheckKeyPair() const noexcept = 0;
    // Encryption with the public half, decryption with the private half;
    // out receives exactly the result on pkOK.
    [[nodiscard]] virtual EPKResult Encrypt(const void* data, uint32_t length,
                                            CBuffer& out) const = 0;
    [[nodiscard]] virtual EPKResult Decrypt(const void* data, uint32_t length,
                                            CBuffer& out) const = 0;
    // Signature with the private half over data (the caller's bytes, e.g. a
    // DigestInfo), and its verification with the public half.
    [[nodiscard]] virtual EPKResult Sign(const void* data, uint32_t length, CBuffer& out) const = 0;
    [[nodiscard]] virtual EPKResult Verify(const void* data, uint32_t length, const void* signature,
                                           uint32_t signatureLength) const = 0;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
