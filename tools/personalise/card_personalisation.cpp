// Card personalisation; see card_personalisation.h.
#include "card_personalisation.h"

#include "card_writer.h"
#include "cardformat/card_format.h"
#include "quillet/asn1_element.h"
#include "quillet/rsa_signature.h"

#include <stdexcept>

namespace Kestrav::Platform::Security::Crypto::Velmora::Personalise {

namespace {

// The RSAPublicKey of an RSAPrivateKey: n and e are its second and third
// numbers.
Quillet::CBuffer PublicKeyOf(const Quillet::CBuffer& privateKey)
{
    // Decoding fails, or there are fewer than three top-level numbers, for anything that is not an
    // RSAPrivateKey. Child 0 is the version number, so it is skipped.
    Quillet::CASN1Element key;
    if (!key.Decode(privateKey) || key.GetChildCount() < 3)
        throw std::runtime_error("the issuer key is not a DER RSAPrivateKey");
    // The new SEQUENCE holds n and then e, in that order, which gives the DER of an RSAPublicKey.
    Quillet::CASN1Element publicKey(Quillet::Asn1Tag::Sequence);
    publicKey.Append(key.GetChild(1));
    publicKey.Append(key.GetChild(2));
    Quillet::CBuffer out;
    publicKey.Encode(out);
    return out;
}

} // namespace

SPersonalised PersonaliseCard(const SPersonalisation& request)
{
    // Only a present userName makes the card personalised. Without it, all three defaults are
    // used, even if a password or PIN was given. With a userName but no PIN, the PIN is empty and
    // the length check below throws.
    const bool personalised = request.userName.has_value();
    const std::string userName = personalised ? *request.userName : kDefaultUserName;
    const std::string password = personalised ? request.password.value_or("") : kDefaultPassword;
    const std::string pin = personalised ? request.pin.value_or("") : kDefaultPin;
    // Both bounds are inclusive. The check runs before any key import or token access, so a bad
    // PIN changes nothing on the card.
    if (pin.size() < kMinPinLength || pin.size() > kMaxPinLength)
        throw std::runtime_error("the PIN must have 4 to 8 characters");

    // The issuer key is imported and checked before the card is opened, so a bad key throws before
    // a session exists. PublicKeyOf then decodes the same DER a second time to get the key stored
    // on the card.
    Quillet::CRSASignature issuer(nullptr);
    if (issuer.ImportPrivateKey(request.issuerKey) != Quillet::pkOK)
        throw std::runtime_error("the issuer key is not a DER RSAPrivateKey");
    Quillet::CBuffer cardKey = PublicKeyOf(request.issuerKey);

    CCardWriter card(request.module, request.token);
    SPersonalised out;
    out.serial = card.Serial();

    // signedSerial, if given, replaces only the text that is signed. The token's own serial still
    // feeds DeriveAutoPuk below. The reference points either into the request or into out, and
    // both outlive its use.
    const std::string& signedText = request.signedSerial ? *request.signedSerial : out.serial;
    uint8_t digest[kCardDigestSize];
    CardDigest(signedText.data(), static_cast<uint32_t>(signedText.size()), digest);
    if (issuer.Sign(digest, sizeof digest, out.signature) != Quillet::pkOK)
        throw std::runtime_error("cannot sign with the issuer key");

    // All later writes run under this security-officer login, including C_InitPIN. Under PKCS#11,
    // C_InitPIN needs a read-write security-officer session.
    card.LoginSecurityOfficer(request.soPin.data(),
                              static_cast<unsigned long>(request.soPin.size()));
    // Earlier objects with these labels are deleted first, so a card personalised again ends up
    // with one object per label.
    for (const char* label : {kCardSignatureLabel, kCardKeyLabel, kPinRecordLabel, kPukSwitchLabel})
        card.DeleteData(label);
    card.DeleteCertificates(kCertificateLabel);

    card.InitUserPin(pin);
    Quillet::CBuffer record =
        BuildPinRecord(out.signature, userName.data(), static_cast<uint32_t>(userName.size()),
                       password.data(), static_cast<uint32_t>(password.size()), pin.data(),
                       static_cast<uint32_t>(pin.size()), personalised);
    card.PutData(kCardSignatureLabel, out.signature);
    card.PutData(kCardKeyLabel, cardKey);
    card.PutData(kPinRecordLabel, record);
    // With an empty certificate, none is written. Any old certificate has already been deleted
    // above.
    if (request.certificate.GetLength() > 0)
        card.PutCertificate(kCertificateLabel, request.certificate);

    out.autoPuk =
        DeriveAutoPuk(out.serial.data(), static_cast<uint32_t>(out.serial.size()), out.signature);
    // The security-officer PIN is replaced by the derived PUK as the last step. If any earlier
    // step throws, the old soPin still works and the card can be personalised again.
    card.SetSecurityOfficerPin(request.soPin.data(),
                               static_cast<unsigned long>(request.soPin.size()),
                               out.autoPuk.GetData(), out.autoPuk.GetLength());
    return out;
}

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Personalise
