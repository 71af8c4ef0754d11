// EncodePuk: RSA-OAEP for a holder's certificate, decrypted by OpenSSL's
// command line with the holder's key (OAEP defaults: SHA-1, MGF1-SHA1).
#include "pukhelper/puk_encoding.h"

#include "card_fixture.h"
#include "quillet/base64.h"
#include "velmora/velmora.h"

#include <gtest/gtest.h>

namespace Kestrav::Platform::Security::Crypto::Velmora {
namespace {

using Quillet::CBuffer;
using VelmoraTest::CTempFolder;
using VelmoraTest::PukHelperData;
using VelmoraTest::ReadFile;
using VelmoraTest::RunCommand;
using VelmoraTest::WriteFile;

// The Base64 body of a PEM file, as the object takes certificates.
std::string PemBody(const std::string& pem)
{
    // Each line that begins with "-----" is dropped (rfind from position 0 tests the prefix); the
    // other lines are concatenated without their newlines.
    std::string body;
    std::size_t pos = 0;
    while (pos < pem.size()) {
        std::size_t end = pem.find('\n', pos);
        if (end == std::string::npos)
            end = pem.size();
        std::string line = pem.substr(pos, end - pos);
        if (line.rfind("-----", 0) != 0)
            body += line;
        pos = end + 1;
    }
    return body;
}

// Consumes the thread's record; "(no record)" stands apart from any real description, so a failed
// assertion shows that no record was set.
std::string Description()
{
    IErrorInfo* info = nullptr;
    std::string text;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr)
        return "(no record)";
    BSTR description = nullptr;
    info->GetDescription(&description);
    for (UINT i = 0; description != nullptr && i < SysStringLen(description); ++i)
        text += static_cast<char>(description[i]);
    SysFreeString(description);
    info->Release();
    return text;
}

HRESULT Encode(const std::string& puk, const std::string& cert, CBuffer& out)
{
    // Cleared so that Description reports only this call's record.
    SetErrorInfo(0, nullptr);
    return EncodePuk(puk.data(), static_cast<uint32_t>(puk.size()), cert.c_str(), out);
}

// Decrypts a Base64 ciphertext with OpenSSL and the holder's key.
std::string Decrypt(const CTempFolder& dir, const std::string& cipherBase64, const std::string& key)
{
    // The ciphertext is written as raw bytes because pkeyutl reads binary input.
    CBuffer cipher;
    EXPECT_TRUE(Quillet::DecodeBase64(cipher, cipherBase64.c_str()));
    WriteFile(dir.File("cipher.bin"),
              std::string(reinterpret_cast<const char*>(cipher.GetData()), cipher.GetLength()));
    return RunCommand("openssl pkeyutl -decrypt -inkey '" + key +
                      "' -pkeyopt rsa_padding_mode:oaep -in '" + dir.File("cipher.bin") + "'");
}

TEST(EncodePuk, HolderDecryptsWhatFitsAndTooLongIsRefused)
{
    CTempFolder dir;
    // k is the modulus in bytes, and OAEP with SHA-1 costs 2 * 20 + 2 = 42 bytes: 1024 bits gives
    // 128 - 42 = 86 bytes and 172 characters, 2048 bits gives 256 - 42 = 214 bytes and 4 *
    // ceil(256 / 3) = 344 characters.
    struct Size {
        int bits;
        std::size_t maxBytes;   // k - 42
        std::size_t textLength; // 4 * ceil(k / 3)
    } sizes[] = {{1024, 86, 172}, {2048, 214, 344}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.bits) + "-bit key");
        const std::string name = "holder-" + std::to_string(size.bits);
        const std::string cert = PemBody(ReadFile(PukHelperData(name + ".pem")));
        const std::string key = PukHelperData(name + ".key");

        // maxBytes printable characters cycling through 90 values from '!', which is exactly the
        // longest PUK that fits.
        std::string longest;
        for (std::size_t i = 0; i < size.maxBytes; ++i)
            longest += static_cast<char>('!' + i % 90);
        // The length 4 keeps the embedded zero byte, which a C string would cut off.
        const std::string news[] = {"", "12345678", std::string("\xC5\xBE\x00x", 4) /* any bytes */,
                                    longest};
        for (const std::string& puk : news) {
            SCOPED_TRACE("PUK of " + std::to_string(puk.size()) + " bytes");
            CBuffer out;
            ASSERT_EQ(Encode(puk, cert, out), S_OK) << Description();
            const std::string text = out.GetString();
            EXPECT_EQ(text.size(), size.textLength);
            EXPECT_EQ(Decrypt(dir, text, key), puk);
        }

        CBuffer out;
        out.AssignString("sentinel");
        // One byte past the maximum must be refused with the output untouched.
        EXPECT_EQ(Encode(longest + "x", cert, out), E_INVALIDARG);
        EXPECT_EQ(Description(), "Invalid PUK");
        EXPECT_STREQ(out.GetString(), "sentinel");
    }
}

TEST(EncodePuk, AKeyShorterThanTheOaepOverheadTakesNoPuk)
{
    // 40-byte modulus: k - 42 is negative, so even an empty PUK does not fit.
    const std::string cert = PemBody(ReadFile(PukHelperData("holder-320.pem")));
    // With a 40-byte modulus, 40 - 42 = -2, so neither the empty PUK nor one byte fits.
    for (const std::string puk : {"", "1"}) {
        CBuffer out;
        EXPECT_EQ(Encode(puk, cert, out), E_INVALIDARG);
        EXPECT_EQ(Description(), "Invalid PUK");
    }
}

TEST(EncodePuk, SamePukTwiceGivesDifferentCiphertexts)
{
    const std::string cert = PemBody(ReadFile(PukHelperData("holder-1024.pem")));
    CBuffer first, second;
    ASSERT_EQ(Encode("12345678", cert, first), S_OK);
    ASSERT_EQ(Encode("12345678", cert, second), S_OK);
    // OAEP pads with a random seed on each call, so equal PUKs still give different ciphertexts.
    EXPECT_STRNE(first.GetString(), second.GetString());
}

TEST(EncodePuk, OnlyTheKeyOfTheCertificateCounts)
{
    // Expired, and issued by a CA this test never shows: used all the same.
    const std::string expired =
        ReadFile(std::string(VELMORA_SOURCE_DIR) + "/tests/data/checker/holder-expired.b64");
    ASSERT_FALSE(expired.empty());
    CBuffer out;
    // Only the public key is read; neither validity dates nor issuer are checked.
    EXPECT_EQ(Encode("12345678", expired, out), S_OK) << Description();
}

TEST(EncodePuk, RefusesWhatIsNoUsableCertificate)
{
    const std::string pem = ReadFile(PukHelperData("holder-1024.pem"));
    const std::string cert = PemBody(pem);
    // 300 bytes fit none of the 1024- or 2048-bit keys, yet every case expects "Invalid
    // certificate", so the certificate is checked before the PUK length.
    const std::string tooLong(300, 'p');
    struct Case {
        const char* name;
        std::string cert;
    } cases[] = {
        {"PEM armour lines", pem},
        {"a character outside Base64 (with a PUK too long as well)",
         cert.substr(0, 20) + "-" + cert.substr(21)},
        {"empty", ""},
        {"not one BER element", cert.substr(0, cert.size() - 8)},
        {"a request, not a certificate", PemBody(ReadFile(PukHelperData("holder-1024.csr")))},
        {"an EC key", PemBody(ReadFile(PukHelperData("holder-ec.pem")))},
        {"an RSA key of 3072 bits", PemBody(ReadFile(PukHelperData("holder-3072.pem")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer out;
        out.AssignString("sentinel");
        EXPECT_EQ(Encode(tooLong, c.cert, out), E_INVALIDARG);
        EXPECT_EQ(Description(), "Invalid certificate");
        // The output must keep the sentinel on every refusal.
        EXPECT_STREQ(out.GetString(), "sentinel");
    }
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora
