// ComputePuk: the operator-side PUK derivation, against an independent
// computation with OpenSSL's command line.
#include "pukhelper/puk_computation.h"

#include "card_fixture.h"
#include "quillet/base64.h"
#include "velmora/velmora.h"

#include <gtest/gtest.h>

namespace Kestrav::Platform::Security::Crypto::Velmora {
namespace {

using Quillet::CBuffer;
using VelmoraTest::CardValues;
using VelmoraTest::CTempFolder;
using VelmoraTest::MakeCard;

// The Base64 text that the buffer holds.
std::string Text(const CBuffer& text) { return text.GetString(); }

// The calling thread's error record: its description and interface.
struct Record {
    bool present = false;
    std::string description;
    GUID iid{};
};

// Takes and clears the thread's record; present stays false when GetErrorInfo finds none.
Record TakeRecord()
{
    Record r;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr)
        return r;
    r.present = true;
    BSTR description = nullptr;
    info->GetDescription(&description);
    for (UINT i = 0; description != nullptr && i < SysStringLen(description); ++i)
        r.description += static_cast<char>(description[i]);
    SysFreeString(description);
    info->GetGUID(&r.iid);
    info->Release();
    return r;
}

// Clears the record first so that the one examined afterwards comes from this call. The serial
// goes as pointer and length, so an empty serial or one with a zero byte reaches ComputePuk as it
// is, while DP and JN go as NUL-terminated text.
HRESULT Compute(const std::string& serial, const std::string& dp, const std::string& jn,
                CBuffer& out)
{
    SetErrorInfo(0, nullptr);
    return ComputePuk(serial.data(), static_cast<uint32_t>(serial.size()), dp.c_str(), jn.c_str(),
                      out);
}

class ComputePukTest : public ::testing::Test {
protected:
    CTempFolder dir_;
};

TEST_F(ComputePukTest, DerivesThePukOfTheCard)
{
    // Only the first line of the data file is the serial; the trailing newline is cut off.
    const std::string zeroSerial =
        VelmoraTest::ReadFile(VelmoraTest::PukHelperData("zero-byte-serial.txt"));
    const std::string serials[] = {
        "VLM0001234567890",
        "",                                          // MD5 of no bytes
        zeroSerial.substr(0, zeroSerial.find('\n')), // the digest has a zero byte
        "\xC4\x8C"
        "ip-7 \xC5\xBE", // serial bytes used as they are
    };
    for (const std::string& serial : serials) {
        SCOPED_TRACE("serial '" + serial + "'");
        const CardValues card = MakeCard(dir_, serial);
        CBuffer puk;
        ASSERT_EQ(Compute(serial, card.dp, card.jn, puk), S_OK);
        EXPECT_EQ(Text(puk), card.puk);
        // Eight bytes are two full three-byte groups plus two bytes, which gives 4 + 4 + 4 = 12
        // characters ending in a single '='.
        EXPECT_EQ(Text(puk).size(), 12u);
        EXPECT_EQ(Text(puk).back(), '=');

        CBuffer bytes;
        ASSERT_TRUE(Quillet::DecodeBase64(bytes, puk));
        ASSERT_EQ(bytes.GetLength(), 8u);
        // Decoding shows the zero-to-0xAA replacement in the PUK itself, not only in its text.
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_NE(bytes.GetData()[i], 0) << "byte " << i;

        // A second call with the same inputs must give the same PUK: the derivation keeps no
        // state.
        CBuffer again;
        ASSERT_EQ(Compute(serial, card.dp, card.jn, again), S_OK);
        EXPECT_EQ(Text(again), Text(puk));
    }
    // The fixture's zero-byte serial really exercises the replacement.
    const CardValues zero = MakeCard(dir_, serials[2]);
    EXPECT_NE(zero.pukBytes.find('\xAA'), std::string::npos);
}

TEST_F(ComputePukTest, RefusesInTheOrderOfTheSteps)
{
    const std::string serial = "VLM0001234567890";
    const CardValues card = MakeCard(dir_, serial);
    const CardValues other = MakeCard(dir_, "VLM0001234567891");
    const std::string key = VelmoraTest::PukHelperData("card-key.pem");

    // JN as a SubjectPublicKeyInfo instead of the bare RSAPublicKey.
    VelmoraTest::RunCommand("openssl rsa -in '" + key + "' -pubout -outform DER -out '" +
                            dir_.File("spki.der") + "' 2>/dev/null");
    const std::string spki = VelmoraTest::OpenSslBase64(dir_.File("spki.der"));
    // DP whose block holds the DigestInfo of MD5(MD5(serial)) instead of the bare digest.
    VelmoraTest::WriteFile(dir_.File("s"), serial);
    // With digest:md5, pkeyutl wraps the input in an MD5 DigestInfo before signing, so the
    // signature is genuine but over a different block.
    VelmoraTest::RunCommand("openssl dgst -md5 -binary '" + dir_.File("s") +
                            "' | openssl dgst -md5 -binary | openssl pkeyutl -sign -inkey '" + key +
                            "' -pkeyopt digest:md5 -out '" + dir_.File("di.bin") + "'");
    const std::string digestInfoDp = VelmoraTest::OpenSslBase64(dir_.File("di.bin"));
    // DP with one byte changed.
    CBuffer dpBytes;
    ASSERT_TRUE(Quillet::DecodeBase64(dpBytes, card.dp.c_str()));
    // Flips the lowest bit of one byte and re-encodes it, so the DP still decodes and fails only
    // at verification.
    dpBytes.GetMutableData()[40] ^= 0x01;
    CBuffer flippedText;
    Quillet::EncodeBase64(flippedText, dpBytes);
    const std::string flipped = Text(flippedText);

    // The first case has both DP and JN malformed and expects the DP message, which fixes the
    // order of the checks. An empty DP passes the Base64 step and fails as a signature.
    struct Case {
        const char* name;
        std::string dp, jn;
        const char* message;
    } cases[] = {
        {"DP not Base64, JN not either", "AAAA*AAA", "!!", "Invalid DP"},
        {"JN not Base64", card.dp, "!!", "Invalid JN"},
        {"JN empty", card.dp, "", "Invalid JN"},
        {"JN a SubjectPublicKeyInfo", card.dp, spki, "Invalid JN"},
        {"DP empty", "", card.jn, "Card signature is invalid"},
        {"DP holds a DigestInfo", digestInfoDp, card.jn, "Card signature is invalid"},
        {"DP of another serial", other.dp, card.jn, "Card signature is invalid"},
        {"DP with a byte changed", flipped, card.jn, "Card signature is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer out;
        // A failing call must leave the output's previous contents in place.
        out.AssignString("sentinel");
        EXPECT_EQ(Compute(serial, c.dp, c.jn, out), E_INVALIDARG);
        EXPECT_EQ(Text(out), "sentinel");
        const Record record = TakeRecord();
        ASSERT_TRUE(record.present);
        EXPECT_EQ(record.description, c.message);
        EXPECT_TRUE(record.iid == IID_IPukAdminHelper);
    }
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora
