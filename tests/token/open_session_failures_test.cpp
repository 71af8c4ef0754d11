// How OpenSession and the module's property fail, each with its code and
// error record, and what state each failure leaves.
#include "card_fixture.h"

#include "component/method_frame.h"

#include <fstream>
#include <iterator>
#include <new>

#include <sys/resource.h>

namespace Kestrav::Platform::Security::Crypto::Velmora::Testing {
namespace {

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

// The process's peak resident memory so far.
long PeakMemoryKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class COpenSessionFailureTest : public CPukAdminTest {
protected:
    // A card personalised without faults; the module attached.
    void SetUp() override
    {
        CPukAdminTest::SetUp();
        card_ = NewCard("card1");
    }

    SCard card_;
};

// Faults of the module at each step of OpenSession. Failures before the
// card key is read end with no session; a failed read of the card key or
// the PIN record leaves the session open.
TEST_F(COpenSessionFailureTest, ModuleFaultAtEachStep)
{
    struct SCase {
        const char* what;
        const char* settings;
        ETokenError error;
        bool sessionOpen;
    } cases[] = {
        {"counting slots", "fail C_GetSlotList", tokCannotEnumerateSlots, false},
        {"fetching the slot", "fail C_GetSlotList skip=1", tokCannotEnumerateSlots, false},
        {"no card in any reader", "cards none", tokNoToken, false},
        {"token information", "fail C_GetTokenInfo", tokCannotReadTokenInfo, false},
        {"opening the session", "fail C_OpenSession", tokCannotOpenSession, false},
        {"starting the search for dp", "fail C_FindObjectsInit", tokObjectNotFound, false},
        {"searching dp", "fail C_FindObjects", tokObjectNotFound, false},
        {"size of dp", "fail C_GetAttributeValue", tokReadError, false},
        {"value of dp", "fail C_GetAttributeValue skip=1", tokReadError, false},
        {"dp shorter than announced", "shrink C_GetAttributeValue", tokReadError, false},
        {"size of jn", "fail C_GetAttributeValue skip=2", tokReadError, true},
        {"value of jh", "fail C_GetAttributeValue skip=5", tokReadError, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Control(c.settings);
        CPukAdminObject admin;
        ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
        EXPECT_TRUE(Failed(admin.Open(), c.error));
        EXPECT_EQ(admin.SessionOpen(), c.sessionOpen);
        admin.Release();
        UnloadPkcs11Libraries();
    }
}

// Value lengths a module announces are believed up to 64 KiB. Above that a
// data object is a read error and the certificate counts as absent, and no
// read with a buffer of the announced size follows (nor is one made: the
// process's peak memory stays put). At exactly 64 KiB the value is read,
// and the module writes only the real value.
TEST_F(COpenSessionFailureTest, AnnouncedLengthsAreCapped)
{
    const std::string der =
        FileBytes(std::string(VELMORA_SOURCE_DIR) + "/tests/token/data/holder_cert.der");
    struct SCase {
        const char* what;
        const char* settings; // size queries: dp, jn, jh, cr
        std::optional<ETokenError> error;
        bool sessionOpen;
        std::size_t valueReads;
        std::optional<std::string> certificate;
    } cases[] = {
        {"dp announced as 3 GiB", "inflate C_GetAttributeValue len=0xC0000000", tokReadError, false,
         0, std::nullopt},
        {"jn announced as 64 KiB + 1", "inflate C_GetAttributeValue len=65537 skip=1", tokReadError,
         true, 1, std::nullopt},
        {"jh announced beyond 32 bits", "inflate C_GetAttributeValue len=0x100000597 skip=2",
         tokReadError, true, 2, std::nullopt},
        {"dp announced as 64 KiB", "inflate C_GetAttributeValue len=65536", tokReadError, false, 1,
         std::nullopt},
        {"cr announced as 3 GiB", "inflate C_GetAttributeValue len=0xC0000000 skip=3", std::nullopt,
         true, 3, std::nullopt},
        {"cr announced as 64 KiB", "inflate C_GetAttributeValue len=65536 skip=3", std::nullopt,
         true, 4, Base64(der)},
    };
    const long peakBefore = PeakMemoryKiB();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Control(c.settings);
        CPukAdminObject admin;
        ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
        if (c.error)
            EXPECT_TRUE(Failed(admin.Open(), *c.error));
        else
            EXPECT_EQ(admin.Open(), S_OK) << TakeRecord().description;
        EXPECT_EQ(admin.SessionOpen(), c.sessionOpen);
        std::size_t valueReads = 0;
        for (const std::string& line : LogLines())
            if (line.find(" C_GetAttributeValue ") != std::string::npos &&
                line.find(" buffer ") != std::string::npos)
                ++valueReads;
        EXPECT_EQ(valueReads, c.valueReads);
        std::optional<std::string> certificate = "";
        EXPECT_EQ(admin.Certificate(certificate), S_OK);
        EXPECT_EQ(certificate, c.certificate);
        admin.Release();
        UnloadPkcs11Libraries();
    }
    EXPECT_LT(PeakMemoryKiB() - peakBefore, 256L * 1024)
        << "a buffer of the announced size was made";
}

// With two readers each holding a card no slot is preferred.
TEST_F(COpenSessionFailureTest, TwoCards)
{
    NewCard("card2");
    Control();
    CPukAdminObject admin;
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    EXPECT_TRUE(Failed(admin.Open(), 0x80000003, "Multiple tokens are present in slots"));
    EXPECT_FALSE(admin.SessionOpen());
}

// A failed search for the PUK switch marker counts as "not repaired" and
// leaves its record; a failed search for the certificate only means none.
TEST_F(COpenSessionFailureTest, OptionalObjectsThatCannotBeSearched)
{
    Control("fail C_FindObjectsInit skip=4 times=1");
    CPukAdminObject admin;
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    EXPECT_EQ(admin.Open(), S_OK);
    EXPECT_EQ(TakeRecord().description, "Cannot find a data object on the token");
    VARIANT_BOOL repaired = 1;
    EXPECT_EQ(admin.Repaired(repaired), S_OK);
    EXPECT_EQ(repaired, VARIANT_FALSE);

    Control("fail C_FindObjectsInit skip=3 times=1");
    EXPECT_EQ(admin.Open(), S_OK);
    std::optional<std::string> certificate = "";
    EXPECT_EQ(admin.Certificate(certificate), S_OK);
    EXPECT_FALSE(certificate.has_value());
}

class CInvalidCardTest : public CPukAdminTest { };

// A card lacking its signature or key is tried on two sessions, both
// closed, before it is refused.
TEST_F(CInvalidCardTest, MissingSignatureOrKey)
{
    for (const char* object : {"dp", "jn"}) {
        SCOPED_TRACE(object);
        const std::string label = std::string("without-") + object;
        SCard card = NewCard(label);
        PutData(label, object, "", card.autoPukBase64);
        Control("cards " + label);
        CPukAdminObject admin;
        ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
        EXPECT_TRUE(Failed(admin.Open(), tokInvalidCard));
        EXPECT_FALSE(admin.SessionOpen());
        EXPECT_EQ(Calls("C_OpenSession").size(), 2u);
        EXPECT_EQ(Calls("C_CloseSession").size(), 2u);
        admin.Release();
        UnloadPkcs11Libraries();
    }
}

// A key that is not an RSAPublicKey, and a card without a well-formed PIN
// record, are refused on the first session, which is closed. (A card whose
// PIN record is missing or not 9 bytes long cannot be verified; it is not
// left open as if it were genuine.)
TEST_F(CInvalidCardTest, UnusableKeyOrPinRecord)
{
    struct SCase {
        const char* what;
        const char* object;
        std::string value;
    } cases[] = {
        {"key is not DER", "jn", "not a key"},
        {"key is a bare INTEGER", "jn", std::string("\x02\x01\x05", 3)},
        {"no PIN record", "jh", ""},
        {"PIN record of 8 bytes", "jh", "12345678"},
        {"PIN record of 10 bytes", "jh", "1234567890"},
    };
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string label = "card" + std::to_string(++n);
        SCard card = NewCard(label);
        PutData(label, c.object, c.value, card.autoPukBase64);
        Control("cards " + label);
        CPukAdminObject admin;
        ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
        EXPECT_TRUE(Failed(admin.Open(), tokInvalidCard));
        EXPECT_FALSE(admin.SessionOpen());
        EXPECT_EQ(Calls("C_OpenSession").size(), 1u);
        VARIANT_BOOL repaired = 0;
        EXPECT_TRUE(Failed(admin.Repaired(repaired), tokSessionNotOpen));
        admin.Release();
        UnloadPkcs11Libraries();
    }
}

// A signature made over another serial: refused, session closed, yet the
// serial of the card is already shown.
TEST_F(CInvalidCardTest, SignatureOverAnotherSerial)
{
    SCardOptions options;
    options.signSerial = "0000000000000000";
    SCard card = NewCard("card1", options);
    Control();
    CPukAdminObject admin;
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    EXPECT_TRUE(Failed(admin.Open(), 0x8000000C, "Invalid card signature"));
    EXPECT_FALSE(admin.SessionOpen());
    EXPECT_EQ(admin.Serial(), card.serial);
}

// Only trailing blanks leave the serial: a 6-character serial in its
// 16-character field reads as 6 characters (and is what the card signed).
TEST_F(CInvalidCardTest, ShortSerial)
{
    SCardOptions options;
    options.signSerial = " AB12C";
    NewCard("card1", options);
    Control("serial card1  AB12C");
    CPukAdminObject admin;
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    EXPECT_EQ(admin.Open(), S_OK) << TakeRecord().description;
    EXPECT_EQ(admin.Serial(), " AB12C");
}

// Card A opened, then card B shown alone and its OpenSession failed on a
// read that leaves the session open: nothing of card A serves card B. The
// certificate is gone, and the PUK operations refuse the unverified card
// before any call into the module, so not one byte of A's PUK reaches B.
// Once B opens cleanly, its own PUK is the one used.
TEST_F(CInvalidCardTest, FailedOpenForgetsThePreviousCard)
{
    const SCard cardA = NewCard("cardA");
    const SCard cardB = NewCard("cardB");
    const std::string pukA = Hex(cardA.autoPuk);
    struct SCase {
        const char* what;
        const char* fault; // reads: dp size, dp value, jn size, jn value, jh size, jh value
    } cases[] = {
        {"card key unreadable", "fail C_GetAttributeValue skip=2 times=1"},
        {"PIN record unreadable", "fail C_GetAttributeValue skip=5 times=1"},
    };
    CPukAdminObject admin;
    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Control("cards cardA");
        ASSERT_EQ(admin.Open(), S_OK) << TakeRecord().description;
        std::optional<std::string> certificate;
        ASSERT_EQ(admin.Certificate(certificate), S_OK);
        ASSERT_TRUE(certificate.has_value());

        Control(std::string("cards cardB\n") + c.fault);
        EXPECT_TRUE(Failed(admin.Open(), tokReadError));
        EXPECT_TRUE(admin.SessionOpen());
        EXPECT_EQ(admin.Serial(), cardB.serial);
        EXPECT_EQ(admin.Certificate(certificate), S_OK);
        EXPECT_FALSE(certificate.has_value());
        VARIANT_BOOL repaired = 1;
        EXPECT_EQ(admin.Repaired(repaired), S_OK);
        EXPECT_EQ(repaired, VARIANT_FALSE);

        const std::size_t openCalls = Calls().size();
        EXPECT_TRUE(Failed(admin.Switch("11112222"), tokInvalidCard));
        EXPECT_TRUE(Failed(admin.Change("11112222", "33334444"), tokInvalidCard));
        EXPECT_TRUE(Failed(admin.Unblock("11112222", "u", "p", "1234"), tokInvalidCard));
        EXPECT_EQ(Calls().size(), openCalls) << "a refused operation called the module";
        EXPECT_EQ(FileBytes(LogPath()).find(pukA), std::string::npos)
            << "card A's PUK went to card B";
    }

    Control("cards cardB");
    ASSERT_EQ(admin.Open(), S_OK) << TakeRecord().description;
    ASSERT_EQ(admin.Switch("11112222"), S_OK) << TakeRecord().description;
    std::vector<SCall> logins = Calls("C_Login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].Arg("pin"), Hex(cardB.autoPuk));
}

class CSurfaceFailureTest : public CPukAdminTest { };

TEST_F(CSurfaceFailureTest, LibraryThatCannotBeAttached)
{
    CPukAdminObject admin;
    EXPECT_EQ(admin.Library(), "");
    // Before any library: nothing to open a session with.
    EXPECT_TRUE(Failed(admin.Open(), 0x80000014, "Smart card library not installed"));

    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    // An empty (not null) name would name the running program itself.
    for (const std::string& name :
         {dir_ + "/missing.so", std::string(kNotPkcs11Module), std::string()}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Failed(admin.SetLibrary(name), 0x80000014, "Smart card library not installed"));
        EXPECT_EQ(admin.Library(), kReaderModule);
    }
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(admin->put_DefaultCryptoLibrary(nullptr), E_POINTER);
    EXPECT_FALSE(TakeRecord().present);
    EXPECT_EQ(admin.Library(), kReaderModule);
}

// Every member that needs a session refuses without one; the certificate
// only once one was read.
TEST_F(CSurfaceFailureTest, NoSession)
{
    NewCard("card1");
    Control();
    CPukAdminObject admin;
    std::optional<std::string> certificate = "";
    EXPECT_EQ(admin.Certificate(certificate), S_OK);
    EXPECT_FALSE(certificate.has_value());
    EXPECT_EQ(admin.Serial(), "");

    ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
    ASSERT_EQ(admin.Open(), S_OK);
    ASSERT_EQ(admin.Close(), S_OK);
    Control();
    VARIANT_BOOL repaired = 0;
    EXPECT_TRUE(Failed(admin.Certificate(certificate), tokSessionNotOpen));
    EXPECT_FALSE(certificate.has_value());
    EXPECT_TRUE(Failed(admin.Repaired(repaired), tokSessionNotOpen));
    EXPECT_TRUE(Failed(admin.Change("1", "2"), tokSessionNotOpen));
    EXPECT_TRUE(Failed(admin.Switch("2"), tokSessionNotOpen));
    EXPECT_TRUE(Failed(admin.Unblock("1", "u", "p", "1234"), tokSessionNotOpen));
    EXPECT_TRUE(Calls().empty());
}

// Exhausted memory inside a member: E_OUTOFMEMORY, no record of its own.
TEST_F(CSurfaceFailureTest, ExhaustedMemory)
{
    CPukAdminObject admin;
    Detail::g_methodFrameFault = [] { throw std::bad_alloc(); };
    HRESULT hr = admin.SetLibrary(kReaderModule);
    HRESULT open = admin.Open();
    Detail::g_methodFrameFault = nullptr;
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(open, E_OUTOFMEMORY);
    EXPECT_FALSE(TakeRecord().present);
    EXPECT_EQ(admin.Library(), "");
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora::Testing
