// The life of a card on SoftHSM2 through PukAdmin's vtable: attach the
// module, open and verify, read serial and certificate, switch the PUK,
// change it, unblock with and without personalisation, close.
#include "card_fixture.h"

#include "cardformat/card_format.h"
#include "pukhelper/puk_computation.h"

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>

namespace Kestrav::Platform::Security::Crypto::Velmora::Testing {
namespace {

using CCardLifeTest = CPukAdminTest;

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Base64(const std::string& bytes)
{
    Quillet::CBuffer text;
    Quillet::EncodeBase64(text, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return text.GetString();
}

// The PIN record the card must hold, from the card's own signature.
std::string ExpectedRecord(const std::string& signature, const std::string& user,
                           const std::string& password, const std::string& pin, bool personalised)
{
    Quillet::CBuffer record = BuildPinRecord(
        Quillet::CBuffer(signature.data(), static_cast<uint32_t>(signature.size())), user.data(),
        static_cast<uint32_t>(user.size()), password.data(), static_cast<uint32_t>(password.size()),
        pin.data(), static_cast<uint32_t>(pin.size()), personalised);
    return std::string(reinterpret_cast<const char*>(record.GetData()), record.GetLength());
}

// The calls of the call log since the control file was written, in order:
// the entry point and the arguments that do not vary from run to run
// (session, slot and object handles, values written and results left out).
std::vector<std::string> Sequence(const std::string& logPath)
{
    static const char* const kept[] = {"present",     "list",  "flags", "class",   "ctype",
                                       "application", "label", "max",   "user",    "pin",
                                       "old",         "new",   "token", "private", "args"};
    std::vector<std::string> sequence;
    std::ifstream log(logPath);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream words(line);
        std::string word, call;
        words >> word >> word >> call;
        while (words >> word) {
            const std::string key = word.substr(0, word.find('='));
            bool keep = word == "query" || word == "buffer";
            for (const char* k : kept)
                keep = keep || key == k;
            if (keep)
                call += " " + word;
        }
        sequence.push_back(call);
    }
    return sequence;
}

// The search for a data object and the read of its value.
std::vector<std::string> Search(const std::string& label)
{
    return {"C_FindObjectsInit class=0 application=RAZ label=" + label, "C_FindObjects max=1",
            "C_FindObjectsFinal"};
}
std::vector<std::string> Read(const std::string& label)
{
    std::vector<std::string> calls = Search(label);
    calls.push_back("C_GetAttributeValue query");
    calls.push_back("C_GetAttributeValue buffer");
    return calls;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Every operation's calls into the module, in order, with the arguments the
// module relies on.
TEST_F(CCardLifeTest, CallSequences)
{
    SCard card = NewCard("card1");
    SCard fresh = NewCard("card2");
    Control("cards card1");
    CPukAdminObject admin;
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    EXPECT_EQ(Sequence(LogPath()),
              std::vector<std::string>({"C_GetFunctionList", "C_Initialize args=null"}));

    Control("cards card1");
    ASSERT_EQ(admin.Open(), S_OK) << TakeRecord().description;
    const std::vector<std::string> open = Joined({
        {"C_GetSlotList present=1 list=null", "C_GetSlotList present=1 list=buffer",
         "C_GetTokenInfo", "C_OpenSession flags=6"},
        Read("dp"),
        Read("jn"),
        Read("jh"),
        // Two certificates are asked for, so that two "cr" objects are told from one.
        {"C_FindObjectsInit class=1 ctype=0 label=cr", "C_FindObjects max=2", "C_FindObjectsFinal",
         "C_GetAttributeValue query", "C_GetAttributeValue buffer"},
        Search("ap"),
    });
    EXPECT_EQ(Sequence(LogPath()), open);

    const std::string marker =
        "C_CreateObject class=0 token=01 private=00 application=RAZ label=ap";
    Control("cards card1");
    ASSERT_EQ(admin.Switch("11112222"), S_OK) << TakeRecord().description;
    EXPECT_EQ(Sequence(LogPath()),
              std::vector<std::string>(
                  {"C_Login user=0 pin=" + Hex(card.autoPuk), marker,
                   "C_SetPIN old=" + Hex(card.autoPuk) + " new=" + Hex("11112222"), "C_Logout"}));

    Control("cards card1");
    ASSERT_EQ(admin.Change("11112222", "33334444"), S_OK) << TakeRecord().description;
    EXPECT_EQ(Sequence(LogPath()),
              std::vector<std::string>(
                  {"C_Login user=0 pin=" + Hex("11112222"),
                   "C_SetPIN old=" + Hex("11112222") + " new=" + Hex("33334444"), "C_Logout"}));

    // A repaired card: the given PUK logs in and stays.
    Control("cards card1");
    ASSERT_EQ(admin.Unblock("33334444", "u", "p", "1234"), S_OK) << TakeRecord().description;
    EXPECT_EQ(Sequence(LogPath()),
              Joined({{"C_Login user=0 pin=" + Hex("33334444"), "C_InitPIN pin=" + Hex("3907")},
                      Search("jh"),
                      {"C_SetAttributeValue", "C_Logout"}}));

    Control("cards card1");
    ASSERT_EQ(admin.Close(), S_OK);
    EXPECT_EQ(Sequence(LogPath()), std::vector<std::string>({"C_CloseSession"}));

    // A card whose PUK is autogenerated: marked, and the given PUK installed.
    Control("cards card2");
    ASSERT_EQ(admin.Open(), S_OK) << TakeRecord().description;
    Control("cards card2");
    ASSERT_EQ(admin.Unblock("55556666", "u", "p", "1234"), S_OK) << TakeRecord().description;
    EXPECT_EQ(
        Sequence(LogPath()),
        Joined({{"C_Login user=0 pin=" + Hex(fresh.autoPuk), "C_InitPIN pin=" + Hex("3907")},
                Search("jh"),
                {"C_SetAttributeValue", marker,
                 "C_SetPIN old=" + Hex(fresh.autoPuk) + " new=" + Hex("55556666"), "C_Logout"}}));
}

TEST_F(CCardLifeTest, CardThatIsNotPersonalised)
{
    SCard card = NewCard("card1");
    Control();
    CPukAdminObject admin;

    // The module.
    EXPECT_EQ(admin.Library(), "");
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    EXPECT_EQ(admin.Library(), kReaderModule);

    // Open and verify; serial and certificate.
    EXPECT_FALSE(admin.SessionOpen());
    ASSERT_EQ(admin.Open(), S_OK) << TakeRecord().description;
    EXPECT_TRUE(admin.SessionOpen());
    EXPECT_EQ(admin.Serial(), card.serial);
    EXPECT_EQ(card.serial.size(), 16u);
    std::optional<std::string> certificate;
    EXPECT_EQ(admin.Certificate(certificate), S_OK);
    EXPECT_EQ(
        certificate,
        Base64(FileBytes(std::string(VELMORA_SOURCE_DIR) + "/tests/token/data/holder_cert.der")));
    VARIANT_BOOL repaired = 1;
    EXPECT_EQ(admin.Repaired(repaired), S_OK);
    EXPECT_EQ(repaired, VARIANT_FALSE);

    // The issuing side derives the same PUK from the card's values.
    Quillet::CBuffer computed;
    ASSERT_EQ(ComputePuk(card.serial.data(), static_cast<uint32_t>(card.serial.size()),
                         Base64(ReadObject("dp")).c_str(), Base64(ReadObject("jn")).c_str(),
                         computed),
              S_OK);
    EXPECT_STREQ(computed.GetString(), card.autoPukBase64.c_str());

    // Switch: the card's autogenerated PUK gives way to the holder's.
    Control();
    ASSERT_EQ(admin.Switch("11112222"), S_OK) << TakeRecord().description;
    std::vector<SCall> logins = Calls("C_Login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].Arg("user"), "0");
    EXPECT_EQ(logins[0].Arg("pin"), Hex(card.autoPuk));
    std::vector<SCall> created = Calls("C_CreateObject");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].Arg("label"), "ap");
    EXPECT_EQ(created[0].Arg("application"), "RAZ");
    EXPECT_EQ(created[0].Arg("private"), "00");
    EXPECT_EQ(created[0].Arg("value").size(), 2u * 19);
    ExpectLoginDiscipline(Calls());
    EXPECT_EQ(admin.Repaired(repaired), S_OK);
    EXPECT_EQ(repaired, VARIANT_TRUE);
    EXPECT_EQ(TryLogin(CKU_SO, "11112222"), CKR_OK);
    EXPECT_EQ(TryLogin(CKU_SO, card.autoPuk), CKR_PIN_INCORRECT);
    EXPECT_TRUE(Failed(admin.Switch("99990000"), tokPukNotAutogenerated));

    // Change.
    ASSERT_EQ(admin.Change("11112222", "33334444"), S_OK);
    EXPECT_EQ(TryLogin(CKU_SO, "33334444"), CKR_OK);
    EXPECT_EQ(TryLogin(CKU_SO, "11112222"), CKR_PIN_INCORRECT);

    // Unblock: the caller's credentials give way to the defaults; the PUK stays.
    Control();
    ASSERT_EQ(admin.Unblock("33334444", "someone", "secret", "86427531"), S_OK)
        << TakeRecord().description;
    ExpectLoginDiscipline(Calls());
    EXPECT_EQ(Calls("C_InitPIN").at(0).Arg("pin"), Hex(std::string("3907")));
    EXPECT_EQ(TryLogin(CKU_USER, "3907"), CKR_OK);
    EXPECT_EQ(TryLogin(CKU_USER, "86427531"), CKR_PIN_INCORRECT);
    EXPECT_EQ(TryLogin(CKU_SO, "33334444"), CKR_OK);
    std::string record = ReadObject("jh");
    EXPECT_EQ(Hex(record),
              Hex(ExpectedRecord(ReadObject("dp"), "NEALKUWXUXBT", "60482917", "3907", false)));
    EXPECT_EQ(record.size(), 9u);
    EXPECT_EQ(static_cast<unsigned char>(record.back()), 4);

    // Close: the values stay, the session-bound members refuse.
    EXPECT_EQ(admin.Close(), S_OK);
    EXPECT_FALSE(admin.SessionOpen());
    EXPECT_EQ(admin.Serial(), card.serial);
    EXPECT_EQ(admin.Close(), S_OK);
}

TEST_F(CCardLifeTest, PersonalisedCardUnblockedWhilePukIsAutogenerated)
{
    SCard card = NewCard("card1", Holder("Jana.Novak", "geslo", "24681357"));
    Control();
    CPukAdminObject admin;
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    ASSERT_EQ(admin.Open(), S_OK) << TakeRecord().description;
    EXPECT_EQ(TryLogin(CKU_USER, "24681357"), CKR_OK);

    // On a card whose PUK is autogenerated, UnblockCard logs in with that
    // PUK, sets the PIN and installs the given PUK.
    Control();
    ASSERT_EQ(admin.Unblock("55556666", "jana.novak", "novo geslo", "1357"), S_OK)
        << TakeRecord().description;
    ExpectLoginDiscipline(Calls());
    EXPECT_EQ(Calls("C_Login").at(0).Arg("pin"), Hex(card.autoPuk));
    EXPECT_EQ(TryLogin(CKU_USER, "1357"), CKR_OK);
    EXPECT_EQ(TryLogin(CKU_SO, "55556666"), CKR_OK);
    EXPECT_EQ(TryLogin(CKU_SO, card.autoPuk), CKR_PIN_INCORRECT);
    VARIANT_BOOL repaired = 0;
    EXPECT_EQ(admin.Repaired(repaired), S_OK);
    EXPECT_EQ(repaired, VARIANT_TRUE);
    EXPECT_TRUE(Failed(admin.Switch("77778888"), tokPukNotAutogenerated));

    std::string record = ReadObject("jh");
    EXPECT_EQ(Hex(record),
              Hex(ExpectedRecord(ReadObject("dp"), "JANA.NOVAK", "novo geslo", "1357", true)));
    EXPECT_EQ(static_cast<unsigned char>(record.back()), 0x84);

    // A new session finds the marker: the card stays repaired.
    ASSERT_EQ(admin.Open(), S_OK);
    EXPECT_EQ(admin.Repaired(repaired), S_OK);
    EXPECT_EQ(repaired, VARIANT_TRUE);
    // On a repaired card UnblockCard logs in with the given PUK, and leaves it.
    ASSERT_EQ(admin.Unblock("55556666", "jana.novak", "novo geslo", "97531"), S_OK);
    EXPECT_EQ(TryLogin(CKU_USER, "97531"), CKR_OK);
    EXPECT_EQ(TryLogin(CKU_SO, "55556666"), CKR_OK);
}

// Releasing the last reference closes the session; a second OpenSession
// closes the first session before it opens its own.
TEST_F(CCardLifeTest, SessionsAreClosed)
{
    NewCard("card1");
    Control();
    CPukAdminObject admin;
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    ASSERT_EQ(admin.Open(), S_OK);
    ASSERT_EQ(admin.Open(), S_OK);
    std::vector<SCall> calls = Calls();
    std::vector<std::string> sessions;
    for (const SCall& call : calls)
        if (call.function == "C_OpenSession")
            sessions.push_back(call.Arg("session"));
    ASSERT_EQ(sessions.size(), 2u);
    bool firstClosed = false;
    for (const SCall& call : calls) {
        if (call.function == "C_CloseSession" && call.Arg("session") == sessions[0])
            firstClosed = true;
        if (call.function == "C_OpenSession" && call.Arg("session") == sessions[1]) {
            EXPECT_TRUE(firstClosed) << "second session opened before the first was closed";
        }
    }
    admin.Release();
    std::vector<SCall> closes = Calls("C_CloseSession");
    ASSERT_FALSE(closes.empty());
    EXPECT_EQ(closes.back().Arg("session"), sessions[1]);
}

// No certificate, or two objects labelled "cr": the card is still verified,
// and base64Cert gives a null string.
TEST_F(CCardLifeTest, CertificateMissingOrAmbiguous)
{
    SCardOptions withoutCertificate;
    withoutCertificate.certificate = false;
    NewCard("plain", withoutCertificate);
    SCard twice = NewCard("twice");
    ASSERT_TRUE(Tool("put-certificate --so-pin-base64 " + twice.autoPukBase64 + " --file " +
                         VELMORA_SOURCE_DIR + "/tests/token/data/holder_cert.der",
                     "twice"));
    for (const char* label : {"plain", "twice"}) {
        SCOPED_TRACE(label);
        Control(std::string("cards ") + label);
        CPukAdminObject admin;
        ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
        ASSERT_EQ(admin.Open(), S_OK);
        std::optional<std::string> certificate = "";
        EXPECT_EQ(admin.Certificate(certificate), S_OK);
        EXPECT_FALSE(certificate.has_value());
        admin.Release();
        UnloadPkcs11Libraries();
    }
}

// A module that writes less of the certificate than it announced: only what
// it wrote is kept, never the unwritten rest of the buffer.
TEST_F(CCardLifeTest, CertificateShorterThanAnnounced)
{
    NewCard("card1");
    Control("shrink C_GetAttributeValue skip=3 times=1"); // dp, jn, jh, then cr
    CPukAdminObject admin;
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    ASSERT_EQ(admin.Open(), S_OK) << TakeRecord().description;
    std::string der =
        FileBytes(std::string(VELMORA_SOURCE_DIR) + "/tests/token/data/holder_cert.der");
    der.pop_back();
    std::optional<std::string> certificate;
    EXPECT_EQ(admin.Certificate(certificate), S_OK);
    EXPECT_EQ(certificate, Base64(der));
}

// An object that outlives the unloading of the modules (a host releasing it
// after the process began to exit) leaves the finalised module alone: its
// session went with the module, and it does not open another one on it.
TEST_F(CCardLifeTest, ObjectOutlivingTheModules)
{
    NewCard("card1");
    Control();
    CPukAdminObject admin;
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    ASSERT_EQ(admin.Open(), S_OK);
    UnloadPkcs11Libraries();
    Control();
    EXPECT_FALSE(admin.SessionOpen());
    EXPECT_TRUE(Failed(admin.Open(), 0x80000014, "Smart card library not installed"));
    EXPECT_EQ(admin.Close(), S_OK);
    admin.Release();
    EXPECT_TRUE(Calls().empty());
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora::Testing
