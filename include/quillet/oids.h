// The library's object identifier constants, as dotted decimal text.
//
// Identifiers are compared as text (see object_identifier.h), so these are
// plain zero-terminated literals.
#pragma once

#include <cstddef>

namespace Kestrav::Platform::Security::Crypto::Quillet::Oid {

// Attribute types of distinguished names.
inline constexpr const char* CommonName = "2.5.4.3";
inline constexpr const char* Surname = "2.5.4.4";
inline constexpr const char* SerialNumber = "2.5.4.5";
inline constexpr const char* CountryName = "2.5.4.6";
inline constexpr const char* LocalityName = "2.5.4.7";
inline constexpr const char* StateOrProvinceName = "2.5.4.8";
inline constexpr const char* StreetAddress = "2.5.4.9";
inline constexpr const char* OrganizationName = "2.5.4.10";
inline constexpr const char* OrganizationalUnitName = "2.5.4.11";
inline constexpr const char* Title = "2.5.4.12";
inline constexpr const char* Pseudonym = "2.5.4.65";
// This one lies under 1.2.840.113549.1.9, like ExtensionRequest, not under 2.5.4 like the
// attribute types above it.
inline constexpr const char* EmailAddress = "1.2.840.113549.1.9.1";

// Attributes of a certification request: the extensions it asks for.
inline constexpr const char* ExtensionRequest = "1.2.840.113549.1.9.14";

// Public-key and signature algorithms.
inline constexpr const char* RsaEncryption = "1.2.840.113549.1.1.1";
// The arc 840 needs two base-128 octets (840 = 6 * 128 + 72), so every identifier in this arc
// encodes longer than its arc count suggests.
inline constexpr const char* Md2WithRsaEncryption = "1.2.840.113549.1.1.2";
inline constexpr const char* Md4WithRsaEncryption = "1.2.840.113549.1.1.3";
inline constexpr const char* Md5WithRsaEncryption = "1.2.840.113549.1.1.4";
inline constexpr const char* Sha1WithRsaEncryption = "1.2.840.113549.1.1.5";
// Mgf1 and RsassaPss share the arc of the hash-with-RSA identifiers but name no digest. The final
// arcs of these constants do not rise with digest size: SHA-224 takes .14, after SHA-512's .13.
inline constexpr const char* Mgf1 = "1.2.840.113549.1.1.8";
inline constexpr const char* RsassaPss = "1.2.840.113549.1.1.10";
inline constexpr const char* Sha256WithRsaEncryption = "1.2.840.113549.1.1.11";
inline constexpr const char* Sha384WithRsaEncryption = "1.2.840.113549.1.1.12";
inline constexpr const char* Sha512WithRsaEncryption = "1.2.840.113549.1.1.13";
inline constexpr const char* Sha224WithRsaEncryption = "1.2.840.113549.1.1.14";

// Digest algorithms (the identifiers of DigestInfo).
inline constexpr const char* Md2 = "1.2.840.113549.2.2";
// These eight are the ones kDigestOid in digest_info.h maps the digest classes to.
// DigestAlgorithmFromOid recognises exactly these eight and returns false for any other text.
inline constexpr const char* Md4 = "1.2.840.113549.2.4";
inline constexpr const char* Md5 = "1.2.840.113549.2.5";
inline constexpr const char* Sha1 = "1.3.14.3.2.26";
inline constexpr const char* Sha256 = "2.16.840.1.101.3.4.2.1";
inline constexpr const char* Sha384 = "2.16.840.1.101.3.4.2.2";
inline constexpr const char* Sha512 = "2.16.840.1.101.3.4.2.3";
inline constexpr const char* Sha224 = "2.16.840.1.101.3.4.2.4";
// This lies in the same arc as the digests, but it is none of the eight that
// DigestAlgorithmFromOid accepts, so that lookup returns false for it.
inline constexpr const char* HmacWithSha1 = "1.2.840.113549.2.7";

// Password-based encryption and ciphers.
inline constexpr const char* PbeWithMd2AndDesCbc = "1.2.840.113549.1.5.1";
inline constexpr const char* PbeWithMd5AndDesCbc = "1.2.840.113549.1.5.3";
inline constexpr const char* PbeWithSha1AndDesCbc = "1.2.840.113549.1.5.10";
inline constexpr const char* Pbkdf2 = "1.2.840.113549.1.5.12";
inline constexpr const char* Pbes2 = "1.2.840.113549.1.5.13";
inline constexpr const char* DesCbc = "1.3.14.3.2.7";
inline constexpr const char* DesEde3Cbc = "1.2.840.113549.3.7";
inline constexpr const char* Aes128Cbc = "2.16.840.1.101.3.4.1.2";
// Every arc here is below 128, so each takes one content octet.
inline constexpr const char* Aes192Cbc = "2.16.840.1.101.3.4.1.22";
inline constexpr const char* Aes256Cbc = "2.16.840.1.101.3.4.1.42";

// Elliptic-curve keys, named curves and ECDSA signatures.
inline constexpr const char* EcPublicKey = "1.2.840.10045.2.1";
// EcCurveFromOid maps Prime256v1 to ecP256 and Secp384r1 to ecP384; any other text gives ecNone.
inline constexpr const char* Prime256v1 = "1.2.840.10045.3.1.7";
inline constexpr const char* Secp384r1 = "1.3.132.0.34";
// Verify accepts a digest of any length, so these identifiers do not bind a digest size to a
// curve.
inline constexpr const char* EcdsaWithSha224 = "1.2.840.10045.4.3.1";
inline constexpr const char* EcdsaWithSha256 = "1.2.840.10045.4.3.2";
inline constexpr const char* EcdsaWithSha384 = "1.2.840.10045.4.3.3";
inline constexpr const char* EcdsaWithSha512 = "1.2.840.10045.4.3.4";

// Certificate extensions.
inline constexpr const char* AuthorityKeyIdentifier = "2.5.29.35";
inline constexpr const char* SubjectKeyIdentifier = "2.5.29.14";
inline constexpr const char* KeyUsage = "2.5.29.15";
inline constexpr const char* BasicConstraints = "2.5.29.19";
inline constexpr const char* CertificatePolicies = "2.5.29.32";
inline constexpr const char* ExtKeyUsage = "2.5.29.37";

// The extensions the library knows, in this order; only certificatePolicies
// is read (see certificate_policies.h).
inline constexpr const char* const Extensions[] = {
    AuthorityKeyIdentifier, SubjectKeyIdentifier, KeyUsage,
    BasicConstraints,       CertificatePolicies,  ExtKeyUsage,
};
// The count comes from the array, and the assert fails the build whenever a constant is added or
// removed until its number is updated.
inline constexpr std::size_t ExtensionCount = sizeof(Extensions) / sizeof(Extensions[0]);
static_assert(ExtensionCount == 6);

// Extended key usages.
inline constexpr const char* ServerAuth = "1.3.6.1.5.5.7.3.1";
// These are the values an extended key usage lists.
inline constexpr const char* ClientAuth = "1.3.6.1.5.5.7.3.2";
inline constexpr const char* CodeSigning = "1.3.6.1.5.5.7.3.3";
inline constexpr const char* EmailProtection = "1.3.6.1.5.5.7.3.4";
inline constexpr const char* TimeStamping = "1.3.6.1.5.5.7.3.8";

// PKIX arcs: private certificate extensions, and policy qualifier types.
inline constexpr const char* IdPe = "1.3.6.1.5.5.7.1";
// IdPe is only an arc prefix, not a complete identifier: a text comparison against it matches
// nothing deeper in the arc.
inline constexpr const char* IdQtCps = "1.3.6.1.5.5.7.2.1";
inline constexpr const char* IdQtUnotice = "1.3.6.1.5.5.7.2.2";

} // namespace Kestrav::Platform::Security::Crypto::Quillet::Oid
