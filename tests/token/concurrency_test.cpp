// Objects sharing one module: one load and C_Initialize for all of them, and
// login-to-logout sequences of objects on different threads that never
// interleave. Run under ThreadSanitizer by scripts/tsan-token.sh.
#include "card_fixture.h"

#include <thread>

namespace Kestrav::Platform::Security::Crypto::Velmora::Testing {
namespace {

using CConcurrencyTest = CPukAdminTest;

TEST_F(CConcurrencyTest, ObjectsShareTheModule)
{
    NewCard("card1");
    Control();
    CPukAdminObject first;
    CPukAdminObject second;
    ASSERT_EQ(first.SetLibrary(kReaderModule), S_OK);
    ASSERT_EQ(second.SetLibrary(kReaderModule), S_OK);
    EXPECT_EQ(Calls("C_GetFunctionList").size(), 1u);
    EXPECT_EQ(Calls("C_Initialize").size(), 1u);
    // Destroying an object neither finalises nor unloads the module.
    first.Release();
    EXPECT_EQ(second.Open(), S_OK);
    EXPECT_TRUE(Calls("C_Finalize").empty());
}

// Two objects, each on its own thread, unblock the same card again and
// again. Each login-to-logout sequence holds the module, so the other
// object's calls never fall inside it (the card would otherwise refuse the
// second login, or lose the first one's).
TEST_F(CConcurrencyTest, LoginSequencesNeverInterleave)
{
    NewCard("card1");
    Control();
    {
        CPukAdminObject admin;
        ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
        ASSERT_EQ(admin.Open(), S_OK);
        ASSERT_EQ(admin.Switch("11112222"), S_OK);
    }
    Control();

    constexpr int kRounds = 12;
    auto work = [] {
        CPukAdminObject admin;
        ASSERT_EQ(admin.SetLibrary(kReaderModule), S_OK);
        ASSERT_EQ(admin.Open(), S_OK);
        for (int i = 0; i < kRounds; ++i)
            ASSERT_EQ(admin.Unblock("11112222", "u", "p", "1234"), S_OK)
                << TakeRecord().description;
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();

    std::vector<SCall> calls = Calls();
    std::size_t logins = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].function != "C_Login" || calls[i].rv != CKR_OK)
            continue;
        ++logins;
        const std::string session = calls[i].Arg("session");
        std::size_t j = i + 1;
        for (; j < calls.size() && calls[j].function != "C_Logout"; ++j)
            EXPECT_EQ(calls[j].Arg("session"), session)
                << "call " << calls[j].number << " inside the login of call " << calls[i].number;
        ASSERT_LT(j, calls.size()) << "no logout after call " << calls[i].number;
        EXPECT_EQ(calls[j].Arg("session"), session);
    }
    EXPECT_EQ(logins, 2u * kRounds);
    ExpectLoginDiscipline(calls);
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora::Testing
