// The digests of the library by name: the digest a signature algorithm
// names, its identifier, its size, and a digest or an MGF1 mask computed
// with it in one call.
#pragma once

#include "quillet/buffer.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

enum class EDigestAlgorithm : int32_t {
    md2 = 0,
    md4 = 1,
    md5 = 2,
    sha1 = 3,
    sha224 = 4,
    sha256 = 5,
    sha384 = 6,
    sha512 = 7,
};

// The digest whose dotted identifier text is oid (the DigestInfo and
// RSASSA-PSS identifiers: 1.2.840.113549.2.2/4/5, 1.3.14.3.2.26,
// 2.16.840.1.101.3.4.2.1 to .4). False, out unchanged, for any other text
// (also for null).
[[nodiscard]] bool DigestAlgorithmFromOid(const char* oid, EDigestAlgorithm& out) noexcept;
// The same for identifier text in a buffer (CAlgorithmIdentifier::algorithm).
[[nodiscard]] bool DigestAlgorithmFromOid(const CBuffer& oid, EDigestAlgorithm& out) noexcept;
// The dotted identifier of the digest (as kDigestOid in digest_info.h).
const char* DigestAlgorithmOid(EDigestAlgorithm digest) noexcept;
// Bytes of the digest: 16, 20, 28, 32, 48 or 64.
uint32_t DigestAlgorithmSize(EDigestAlgorithm digest) noexcept;

// out (DigestAlgorithmSize bytes) = the digest of length bytes at data.
// No allocation; the hash object is wiped before return.
void ComputeDigest(EDigestAlgorithm digest, const void* data, uint32_t length,
                   uint8_t* out) noexcept;

// MGF1 of PKCS#1 v2 with the digest: out (length bytes) = the leading
// bytes of Hash(seed || C) for the 4-byte big-endian counter C = 0, 1, ...
// The intermediate digests are wiped.
void Mgf1(EDigestAlgorithm digest, const uint8_t* seed, uint32_t seedLength, uint8_t* out,
          uint32_t length) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Quillet
