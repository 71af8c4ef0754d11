// The PKCS#1 DigestInfo that an RSA signature of a digest covers, and the
// object identifier of each digest of the library.
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"
#include "quillet/oids.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CMD2;
class CMD4;
class CMD5;
class CSHA1;
class CSHA224;
class CSHA256;
class CSHA384;
class CSHA512;

// The dotted object identifier of a digest class, e.g. kDigestOid<CSHA1>.
template <class THash>
inline constexpr const char* kDigestOid = nullptr;
template <>
inline constexpr const char* kDigestOid<CMD2> = Oid::Md2; // 1.2.840.113549.2.2
template <>
inline constexpr const char* kDigestOid<CMD4> = Oid::Md4; // 1.2.840.113549.2.4
template <>
inline constexpr const char* kDigestOid<CMD5> = Oid::Md5; // 1.2.840.113549.2.5
template <>
inline constexpr const char* kDigestOid<CSHA1> = Oid::Sha1; // 1.3.14.3.2.26
template <>
inline constexpr const char* kDigestOid<CSHA224> = Oid::Sha224; // 2.16.840.1.101.3.4.2.4
template <>
inline constexpr const char* kDigestOid<CSHA256> = Oid::Sha256; // 2.16.840.1.101.3.4.2.1
template <>
inline constexpr const char* kDigestOid<CSHA384> = Oid::Sha384; // 2.16.840.1.101.3.4.2.2
template <>
inline constexpr const char* kDigestOid<CSHA512> = Oid::Sha512; // 2.16.840.1.101.3.4.2.3

// SEQUENCE { SEQUENCE { OBJECT IDENTIFIER hashOid, NULL }, OCTET STRING
// digest }, with explicit NULL parameters. Its DER encoding (Encode) is the
// block an RSA signature of the digest covers: 35 bytes for SHA-1, 34 for
// MD2, MD4 and MD5, 19 bytes plus the digest for the SHA-2 family. The identifier text is written as WriteObjectIdentifier
// writes it. Never fails (except for exhausted memory).
CASN1Element BuildDigestInfo(const char* hashOid, const void* digest, uint32_t length);
CASN1Element BuildDigestInfo(const char* hashOid, const CBuffer& digest);

} // namespace Kestrav::Platform::Security::Crypto::Quillet
