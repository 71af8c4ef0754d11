// CRSAPublicKey: an RSA public key of up to 8192 bits, for verifying
// signatures only (PKCS#1 v1.5 and RSASSA-PSS).
//
// CRSABase and its padding classes keep their 2048-bit ceiling and their
// fixed 256-byte blocks; this class is the wider path beside them. It holds
// the modulus and the exponent in its own arrays (not CBigNumber, whose
// capacity stays as it is), keeps R^2 mod n from the import, and computes
// s^e mod n in Montgomery form on 64-bit limbs with the same row kernels as
// CBigNumber::ModExp. No operation allocates except where a CBuffer or a
// CASN1Element is read. The destructor wipes the key.
//
// Signatures shorter than k bytes (k = byte length of n) are read as
// smaller numbers, as CRSASignature::Verify reads them; longer ones are
// refused (pkDataTooLong).
#pragma once

#include "quillet/algorithm_identifier.h"
#include "quillet/buffer.h"
#include "quillet/digest_algorithm.h"
#include "quillet/pk_algorithm.h"
#include "quillet/rsa_pss.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CRSAPublicKey {
public:
    static constexpr uint32_t kMaxKeyBits = 8192;
    static constexpr uint32_t kMaxKeyBytes = kMaxKeyBits / 8;
    static constexpr uint32_t kMaxKeyWords = kMaxKeyBits / 32;

    CRSAPublicKey() noexcept = default;
    CRSAPublicKey(const CRSAPublicKey&) = delete;
    CRSAPublicKey& operator=(const CRSAPublicKey&) = delete;
    // Wipes the key.
    ~CRSAPublicKey();

    // PKCS#1 RSAPublicKey, SEQUENCE { INTEGER n, INTEGER e } (the content of
    // a SubjectPublicKeyInfo's BIT STRING): exactly two INTEGERs, n positive
    // and odd with at most 8192 bits, 0 < e < n. pkOK, or pkInvalidKey with
    // the earlier key (if any) kept.
    [[nodiscard]] EPKResult Import(const CBuffer& key);
    [[nodiscard]] bool HasKey() const noexcept { return hasKey_; }
    // Bits of n; 0 without a key.
    uint32_t GetBitLength() const noexcept { return bits_; }
    // k = (bits + 7) / 8.
    uint32_t GetByteLength() const noexcept { return (bits_ + 7) / 8; }

    // out (k bytes) = x^e mod n, x read big-endian from length bytes.
    // False, out untouched, without a key, for length > k, or when x is not
    // below n.
    [[nodiscard]] bool PublicOperation(const uint8_t* x, uint32_t length,
                                       uint8_t* out) const noexcept;

    // PKCS#1 v1.5 (block type 01) verification; the block's content must
    // equal the expected bytes exactly (usually the DER DigestInfo of the
    // message digest). Results as CRSASignature::Verify:
    //   pkOK           the signature opens to 00 01 FF..FF 00 expected with
    //                  at least eight FF bytes;
    //   pkNoKey        no key imported;
    //   pkDataTooLong  the signature is longer than k bytes;
    //   pkDecodeError  its number is not below n, or the block is malformed;
    //   pkBadSignature a well-formed block with other content.
    [[nodiscard]] EPKResult VerifyPkcs1(const void* expected, uint32_t length,
                                        const void* signature,
                                        uint32_t signatureLength) const noexcept;

    // RSASSA-PSS verification (RFC 8017, 8.1.2) of the message digest mHash
    // (DigestAlgorithmSize(parameters.hash) bytes) under the parameters:
    //   pkOK, pkNoKey, pkDataTooLong as above;
    //   pkDecodeError  the number is not below n, or the encoded message is
    //                  not a PSS encoding (see EmsaPssVerify in rsa_pss.h,
    //                  and a non-zero top byte when emLen is k - 1);
    //   pkBadSignature a well-formed encoding of another digest.
    [[nodiscard]] EPKResult VerifyPss(const SRsaPssParameters& parameters, const uint8_t* mHash,
                                      const void* signature,
                                      uint32_t signatureLength) const noexcept;

    // Verifies signature over the data (the bytes the signature covers,
    // e.g. the DER of a certification request's information) under the
    // signature AlgorithmIdentifier of a certificate or request:
    //   - md2/md4/md5/sha1/sha224/sha256/sha384/sha512WithRSAEncryption
    //     with absent or NULL parameters: PKCS#1 v1.5 against the DER
    //     DigestInfo (with NULL parameters) of the digest of the data;
    //   - id-RSASSA-PSS with RSASSA-PSS-params (required here, as RFC 4055
    //     requires them beside a signature value): VerifyPss.
    // digest receives the digest the algorithm names as soon as it is known
    // (so that a caller can apply a policy to it), also when the signature
    // then fails. Results: those of VerifyPkcs1 and VerifyPss, and
    // pkInvalidParameters for an identifier that is not valid, an algorithm
    // not listed, or parameters not accepted.
    [[nodiscard]] EPKResult VerifySignature(const CAlgorithmIdentifier& signatureAlgorithm,
                                            const void* data, uint32_t length,
                                            const void* signature, uint32_t signatureLength,
                                            EDigestAlgorithm& digest) const;

private:
    // Opens the signature into the k-byte block; the result codes of the
    // first steps of both verifications.
    [[nodiscard]] EPKResult Open(const void* signature, uint32_t signatureLength,
                                 uint8_t* block) const noexcept;

    uint32_t bits_ = 0;
    uint32_t modulusWords_ = 0;  // significant 32-bit words of n
    uint32_t exponentWords_ = 0; // significant 32-bit words of e
    uint32_t modulus_[kMaxKeyWords] = {};
    uint32_t exponent_[kMaxKeyWords] = {};
    uint64_t rSquared_[kMaxKeyWords / 2] = {}; // R^2 mod n, R = 2^(64 limbs)
    bool hasKey_ = false;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
