// A module that refuses to rewrite a data object's value (PKCS#11 does not
// make CKA_VALUE of CKO_DATA modifiable; SoftHSM2 answers
// CKR_ATTRIBUTE_READ_ONLY): the PIN record is replaced instead, new object
// first, and a failure at any step leaves one readable record and is
// reported. On plain SoftHSM2, and through the reader module only to inject
// faults.
#include "card_fixture.h"

#include "token/data_object_replacement.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Velmora::Testing {
namespace {

// The values of every data object of the system with the label.
std::vector<std::string> Objects(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                                 const char* label)
{
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass},
        {CKA_APPLICATION, const_cast<char*>(kCardApplication), 3},
        {CKA_LABEL, const_cast<char*>(label), static_cast<CK_ULONG>(std::strlen(label))},
    };
    CK_OBJECT_HANDLE found[8];
    CK_ULONG count = 0;
    std::vector<std::string> values;
    if (lock->C_FindObjectsInit(session, search, 3) != CKR_OK)
        return {"(search failed)"};
    lock->C_FindObjects(session, found, 8, &count);
    lock->C_FindObjectsFinal(session);
    for (CK_ULONG i = 0; i < count; ++i) {
        char value[256];
        CK_ATTRIBUTE attribute = {CKA_VALUE, value, sizeof value};
        if (lock->C_GetAttributeValue(session, found[i], &attribute, 1) != CKR_OK)
            values.push_back("(unreadable)");
        else
            values.emplace_back(value, attribute.ulValueLen);
    }
    return values;
}

// Straight on SoftHSM2: the module itself, no reader in front of it.
class CPlainSoftHsmTest : public CTokenTest {
protected:
    void SetUp() override
    {
        CTokenTest::SetUp();
        ::setenv("SOFTHSM2_CONF", (dir_ + "/softhsm2.conf").c_str(), 1);
    }
};

TEST_F(CPlainSoftHsmTest, PinRecordIsReplacedWhereTheValueIsReadOnly)
{
    SCard card = NewCard("card", Holder("holder", "password", "2468"));
    CPkcs11Library* library = CPkcs11LibraryList::Instance().Attach(kSoftHsmModule);
    ASSERT_NE(library, nullptr);
    CPkcs11LibraryLock lock(*library);
    // SoftHSM2 shows the card and a free slot: take the initialised token.
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    ASSERT_EQ(lock->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
    CK_SLOT_ID slot = 0;
    bool found = false;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info{};
        if (lock->C_GetTokenInfo(slots[i], &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED))
            slot = slots[i], found = true;
    }
    ASSERT_TRUE(found);
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(
        lock->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
        CKR_OK);
    ASSERT_EQ(lock->C_Login(session, CKU_SO, const_cast<CK_UTF8CHAR*>(card.autoPuk.GetData()),
                            card.autoPuk.GetLength()),
              CKR_OK);
    const std::vector<std::string> before = Objects(lock, session, "jh");
    ASSERT_EQ(before.size(), 1u);

    // The module does refuse the rewrite...
    CK_OBJECT_HANDLE handle = 0;
    ASSERT_EQ(FindDataObject(lock, session, "jh", handle), S_OK);
    char probe[] = "probe";
    CK_ATTRIBUTE value = {CKA_VALUE, probe, 5};
    ASSERT_EQ(lock->C_SetAttributeValue(session, handle, &value, 1), CKR_ATTRIBUTE_READ_ONLY);

    // ...and the write replaces the object: one record, the new value, public
    // like the old one.
    const std::string record = "new record 0123";
    EXPECT_EQ(
        WriteDataObject(lock, session, "jh", record.data(), static_cast<uint32_t>(record.size())),
        S_OK);
    EXPECT_EQ(Objects(lock, session, "jh"), std::vector<std::string>{record});
    lock->C_Logout(session);
    EXPECT_EQ(Objects(lock, session, "jh"), std::vector<std::string>{record});
    lock->C_CloseSession(session);
}

// Through the reader module with SoftHSM2's refusal passed on, to disturb
// single steps.
class CReplacementFaultTest : public CPukAdminTest {
protected:
    void SetUp() override
    {
        CPukAdminTest::SetUp();
        NewCard("card", Holder("holder", "password", "2468"));
        Control();
        ASSERT_EQ(admin_.SetLibrary(kReaderModule), S_OK);
        ASSERT_EQ(admin_.Open(), S_OK) << TakeRecord().description;
        ASSERT_EQ(admin_.Switch("11112222"), S_OK) << TakeRecord().description;
        record_ = ReadObject("jh");
    }

    // The values of the "jh" objects on the card.
    std::vector<std::string> Records()
    {
        CPkcs11Library* library = CPkcs11LibraryList::Instance().Attach(kReaderModule);
        CPkcs11LibraryLock lock(*library);
        CK_SLOT_ID slot = 0;
        CK_ULONG count = 1;
        CK_SESSION_HANDLE session = 0;
        if (lock->C_GetSlotList(CK_TRUE, &slot, &count) != CKR_OK ||
            lock->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
            return {"(no session)"};
        std::vector<std::string> values = Objects(lock, session, "jh");
        lock->C_CloseSession(session);
        return values;
    }

    CPukAdminObject admin_;
    std::string record_;
};

TEST_F(CReplacementFaultTest, ReplacementKeepsTheSetAttributeValueFirstThenCreatesThenDestroys)
{
    Control("data-values native");
    ASSERT_EQ(admin_.Unblock("11112222", "holder", "password", "1357"), S_OK)
        << TakeRecord().description;
    std::vector<std::string> order;
    for (const SCall& call : Calls()) {
        if (call.function == "C_SetAttributeValue" || call.function == "C_CreateObject" ||
            call.function == "C_DestroyObject")
            order.push_back(call.function + " " + HexCode(static_cast<HRESULT>(call.rv)));
    }
    EXPECT_EQ(
        order,
        (std::vector<std::string>{"C_SetAttributeValue 0x00000010", "C_CreateObject 0x00000000",
                                  "C_DestroyObject 0x00000000"}));
    ExpectLoginDiscipline(Calls());
    const std::vector<std::string> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0], record_);
    EXPECT_EQ(TryLogin(CKU_USER, "1357"), CKR_OK);
    // The new record is the one the card reads: a new session verifies it.
    Control();
    CPukAdminObject again;
    ASSERT_EQ(again.SetLibrary(kReaderModule), S_OK);
    EXPECT_EQ(again.Open(), S_OK) << TakeRecord().description;
}

TEST_F(CReplacementFaultTest, AFailedStepLeavesTheOldRecordAloneAndIsReported)
{
    const struct {
        const char* fault;
        std::size_t destroys; // calls of C_DestroyObject made
    } cases[] = {
        {"fail C_CreateObject", 0},          // the old record stays untouched
        {"fail C_DestroyObject times=1", 2}, // the new record is taken back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Control(std::string("data-values native\n") + c.fault);
        EXPECT_TRUE(
            Failed(admin_.Unblock("11112222", "holder", "password", "1357"), tokWriteError));
        EXPECT_EQ(Calls("C_DestroyObject").size(), c.destroys);
        ExpectLoginDiscipline(Calls());
        EXPECT_EQ(Records(), std::vector<std::string>{record_});
        EXPECT_EQ(TryLogin(CKU_USER, "1357"), CKR_OK); // the PIN is set all the same
    }
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora::Testing
