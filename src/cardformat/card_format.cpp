// The card format's derivations and the card-signature check; see
// card_format.h.
#include "cardformat/card_format.h"

#include "platform/secure_zero.h"
#include "quillet/md5.h"
#include "quillet/rsa_signature.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

// A 16-byte digest that wipes itself.
struct SDigest {
    // Zero-initialised so an unwritten digest reads as zeros; the destructor wipes the bytes on
    // every exit from the enclosing function, early returns included.
    uint8_t bytes[Quillet::CMD5::kDigestSize] = {};
    ~SDigest() { Platform::SecureZero(bytes, sizeof bytes); }
};

} // namespace

// Writes MD5(MD5(serial)) to out: the inner digest stays in a self-wiping SDigest, and out must
// hold kDigestSize bytes for the final MD5.
void CardDigest(const void* serial, uint32_t serialLength, uint8_t out[kCardDigestSize])
{
    Quillet::CMD5 md5;
    SDigest inner;
    md5.Init();
    md5.Update(serial, serialLength);
    md5.Final(inner.bytes);
    // The same context is reset and reused for the outer pass over the 16-byte inner digest.
    md5.Init();
    md5.Update(inner.bytes, sizeof inner.bytes);
    md5.Final(out);
}

ECardSignatureCheck CheckCardSignature(const void* serial, uint32_t serialLength,
                                       const Quillet::CBuffer& key,
                                       const Quillet::CBuffer& signature)
{
    // Verification needs no random bytes: no generator.
    Quillet::CRSASignature rsa(nullptr);
    // A key the RSA reader refuses ends the check before any hashing is done.
    if (rsa.ImportPublicKey(key) != Quillet::pkOK)
        return ECardSignatureCheck::sigInvalidKey;
    SDigest digest;
    CardDigest(serial, serialLength, digest.bytes);
    // The signature must cover the double digest from CardDigest, not the raw serial; any non-OK
    // result from Verify is reported as an invalid signature.
    if (rsa.Verify(digest.bytes, sizeof digest.bytes, signature.GetData(), signature.GetLength()) !=
        Quillet::pkOK)
        return ECardSignatureCheck::sigInvalidSignature;
    return ECardSignatureCheck::sigValid;
}

// Hashes the serial followed by the signature bytes, then takes kAutoPukSize bytes starting at
// digest offset 8, so 8 + kAutoPukSize must not exceed 16.
Quillet::CBuffer DeriveAutoPuk(const void* serial, uint32_t serialLength,
                               const Quillet::CBuffer& signature)
{
    Quillet::CMD5 md5;
    SDigest digest;
    md5.Init();
    md5.Update(serial, serialLength);
    md5.Update(signature.GetData(), signature.GetLength());
    md5.Final(digest.bytes);

    Quillet::CBuffer puk(kAutoPukSize);
    uint8_t* out = puk.GetMutableData();
    for (uint32_t i = 0; i < kAutoPukSize; ++i) {
        uint8_t b = digest.bytes[8 + i];
        // A zero byte becomes 0xAA, so the PUK never holds a zero byte; a digest byte 0x3C is kept
        // as it is.
        out[i] = b == 0 ? uint8_t{0xAA} : b;
    }
    return puk;
}

Quillet::CBuffer BuildPinRecord(const Quillet::CBuffer& signature, const void* userName,
                                uint32_t userNameLength, const void* password,
                                uint32_t passwordLength, const void* pin, uint32_t pinLength,
                                bool personalised)
{
    // U: only the ASCII letters a to z are folded; other bytes stay as they are.
    Quillet::CBuffer upper(userName, userNameLength);
    // Skipped for an empty name, so the data pointer is never touched in that case.
    if (userNameLength > 0) {
        uint8_t* u = upper.GetMutableData();
        for (uint32_t i = 0; i < userNameLength; ++i)
            if (u[i] >= 'a' && u[i] <= 'z')
                u[i] = static_cast<uint8_t>(u[i] - 'a' + 'A');
    }
    const uint8_t separator = 0x01;
    Quillet::CMD5 md5;
    SDigest m;
    md5.Init();
    md5.Update(upper.GetData(), upper.GetLength());
    // The separator keeps the name and password apart in the hash input: ("AB", "C") and ("A",
    // "BC") give different bytes.
    md5.Update(&separator, 1);
    md5.Update(password, passwordLength);
    md5.Final(m.bytes);

    Quillet::CBuffer record(kPinRecordSize);
    uint8_t* out = record.GetMutableData();
    const uint8_t* s = signature.GetData();
    const auto* p = static_cast<const uint8_t*>(pin);
    // Each of the 8 bytes is signature ^ name/password digest ^ PIN byte, so the signature must
    // hold at least 8 bytes. A PIN shorter than 8 is padded with zeros and bytes past 8 are
    // ignored: with a PIN of length 4, out[4..7] are only s ^ m.
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t pinByte = i < pinLength ? p[i] : uint8_t{0};
        out[i] = static_cast<uint8_t>(s[i] ^ m.bytes[i] ^ pinByte);
    }
    // Byte 8 keeps the PIN length with the personalised flag ORed in, e.g. length 4 personalised
    // gives 4 | kPinRecordPersonalised.
    out[8] = static_cast<uint8_t>(pinLength | (personalised ? kPinRecordPersonalised : 0u));
    return record;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora
