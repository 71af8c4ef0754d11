// CRSABase: an RSA key pair and everything that does not depend on a
// padding scheme (key import, export and generation, the raw operations).
// The padding schemes are CRSASignature (rsa_signature.h) and
// CRSAEncryptionOAEP (rsa_oaep.h).
//
// Keys. The public half is PKCS#1 RSAPublicKey, SEQUENCE { n, e }; the
// private half is PKCS#1 RSAPrivateKey, SEQUENCE { 0, n, e, d, p, q, dP, dQ,
// qInv } (extra trailing fields are ignored on import). Moduli have at most
// 2048 bits, so every padded block fits a 256-byte buffer. The halves are
// independent: importing one never touches the other. The byte length k of
// a key is (bit length + 7) / 8, from the public half for public operations
// and from the private half for private ones.
//
// Generation (GenerateKeyPair, 512 to 2048 bits) uses e = 65537 and primes
// built on two auxiliary primes of about 104 bits each, from the bytes of
// the generator given to the constructor.
#pragma once

#include "quillet/big_number.h"
#include "quillet/buffer.h"
#include "quillet/pk_algorithm.h"
#include "quillet/random_generator.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CRSABase : public IPKAlgorithm {
public:
    static constexpr uint32_t kMinKeyBits = 512;
    static constexpr uint32_t kMaxKeyBits = 2048;
    static constexpr uint32_t kMaxKeyBytes = kMaxKeyBits / 8;
    static constexpr uint32_t kPublicExponent = 65537;

    // The generator (not owned) supplies the random bytes of key generation
    // and of OAEP; it may be null for objects that never need random bytes.
    explicit CRSABase(IRandomGenerator* generator) noexcept;
    CRSABase(const CRSABase&) = delete;
    CRSABase& operator=(const CRSABase&) = delete;
    // Wipes every key number.
    ~CRSABase() override;

    // Writes 512 and 2048.
    void GetKeySizeRange(uint32_t& minBits, uint32_t& maxBits) const noexcept override;
    // pkInvalidKeySize outside 512..2048 bits, pkNotSupported without a
    // generator, pkNoRandom when a draw from the generator fails (nothing
    // changed); otherwise both halves are replaced: pkOK.
    [[nodiscard]] EPKResult GenerateKeyPair(uint32_t bits) override;
    void ClearKeys() noexcept override;
    // pkNoKey without the half.
    [[nodiscard]] EPKResult ExportPublicKey(CBuffer& out) const override;
    [[nodiscard]] EPKResult ExportPrivateKey(CBuffer& out) const override;
    // RSAPublicKey: n positive with at most 2048 bits, 0 < e < n; otherwise
    // pkInvalidKey and the earlier public half stays.
    [[nodiscard]] EPKResult ImportPublicKey(const CBuffer& key) override;
    // RSAPrivateKey: version 0; n positive with at most 2048 bits; e, d, p, q
    // positive and below n; p > q and p * q = n; dP below p, dQ below q, qInv
    // below p, all positive. Otherwise pkInvalidKey and the earlier private
    // half stays.
    [[nodiscard]] EPKResult ImportPrivateKey(const CBuffer& key) override;
    [[nodiscard]] bool HasPublicKey() const noexcept override { return hasPublicKey_; }
    [[nodiscard]] bool HasPrivateKey() const noexcept override { return hasPrivateKey_; }
    // Both halves loaded, equal moduli and equal public exponents.
    [[nodiscard]] bool CheckKeyPair() const noexcept override;

    // Bit lengths of the loaded moduli (0 before any key).
    uint32_t GetPublicBitLength() const noexcept { return publicBits_; }
    uint32_t GetPrivateBitLength() const noexcept { return privateBits_; }

protected:
    // k for public and for private operations.
    uint32_t PublicByteLength() const noexcept { return (publicBits_ + 7) / 8; }
    uint32_t PrivateByteLength() const noexcept { return (privateBits_ + 7) / 8; }
    IRandomGenerator* Generator() const noexcept { return generator_; }

    // x^e mod n over the public half for x of at most k bytes, written as
    // exactly k bytes to out. False (out untouched) when x is not below n.
    [[nodiscard]] bool PublicOperation(const uint8_t* x, uint32_t length,
                                       uint8_t* out) const noexcept;
    // The private operation in Chinese-remainder form, exactly k bytes to
    // out. False (out untouched) when x is not below n.
    [[nodiscard]] bool PrivateOperation(const uint8_t* x, uint32_t length,
                                        uint8_t* out) const noexcept;

private:
    // Replace the public or the private half by numbers already checked;
    // bits is the key size the half reports.
    void CommitPublicKey(uint32_t bits, const CBigNumber& n, const CBigNumber& e) noexcept;
    void CommitPrivateKey(uint32_t bits, const CBigNumber& n, const CBigNumber& e,
                          const CBigNumber& d, const CBigNumber& p, const CBigNumber& q,
                          const CBigNumber& dP, const CBigNumber& dQ,
                          const CBigNumber& qInv) noexcept;

    uint32_t publicBits_ = 0;
    CBigNumber publicN_;
    CBigNumber publicE_;
    // The Montgomery constants of publicN_, made when the half is set.
    CMontgomeryConstants publicConstants_;
    bool hasPublicKey_ = false;
    uint32_t privateBits_ = 0;
    CBigNumber n_;
    CBigNumber e_;
    CBigNumber d_;
    CBigNumber p_;
    CBigNumber q_;
    CBigNumber dP_;
    CBigNumber dQ_;
    CBigNumber qInv_;
    bool hasPrivateKey_ = false;
    IRandomGenerator* generator_;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
