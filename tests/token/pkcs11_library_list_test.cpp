// The module registry: one load and one C_Initialize per file name, what
// makes a module unusable, unloading, and two threads attaching at once.
#include "card_fixture.h"

#include "token/pkcs11_library_list.h"

#include <atomic>
#include <thread>

namespace Kestrav::Platform::Security::Crypto::Velmora::Testing {
namespace {

using CRegistryTest = CTokenTest;

TEST_F(CRegistryTest, SameNameSharesOneEntryInitialisedOnce)
{
    CPkcs11LibraryList& registry = CPkcs11LibraryList::Instance();
    CPkcs11Library* first = registry.Attach(kReaderModule);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registry.Attach(kReaderModule), first);
    EXPECT_EQ(Calls("C_GetFunctionList").size(), 1u);
    std::vector<SCall> initialise = Calls("C_Initialize");
    ASSERT_EQ(initialise.size(), 1u);
    EXPECT_EQ(initialise[0].Arg("args"), "null");
}

// Names are compared byte for byte: another spelling of the same file is a
// second entry, whose C_Initialize the module answers "already initialised".
TEST_F(CRegistryTest, OtherSpellingOfTheSameFileIsASecondEntry)
{
    std::string path = kReaderModule;
    std::string respelled =
        path.substr(0, path.rfind('/')) + "/./" + path.substr(path.rfind('/') + 1);
    CPkcs11LibraryList& registry = CPkcs11LibraryList::Instance();
    CPkcs11Library* first = registry.Attach(path.c_str());
    CPkcs11Library* second = registry.Attach(respelled.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    std::vector<SCall> initialise = Calls("C_Initialize");
    ASSERT_EQ(initialise.size(), 2u);
    EXPECT_EQ(initialise[1].rv, CKR_CRYPTOKI_ALREADY_INITIALIZED);
}

TEST_F(CRegistryTest, AlreadyInitialisedModuleIsAccepted)
{
    Control("initialize already");
    EXPECT_NE(CPkcs11LibraryList::Instance().Attach(kReaderModule), nullptr);
}

// Each way a module can be unusable leaves no entry: once the module is
// usable again, the same name loads and initialises afresh.
TEST_F(CRegistryTest, UnusableModuleLeavesNoEntry)
{
    const std::string missing = dir_ + "/no-such-module.so";
    struct SCase {
        const char* what;
        std::string name;
        std::string settings;
    } cases[] = {
        {"file that does not load", missing, ""},
        {"library without C_GetFunctionList", kNotPkcs11Module, ""},
        {"C_GetFunctionList fails", kReaderModule, "fail C_GetFunctionList"},
        {"C_Initialize refuses", kReaderModule, "fail C_Initialize rv=0x30"},
        {"empty name", "", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Control(c.settings);
        EXPECT_EQ(CPkcs11LibraryList::Instance().Attach(c.name.c_str()), nullptr);
    }
    Control();
    EXPECT_NE(CPkcs11LibraryList::Instance().Attach(kReaderModule), nullptr);
    EXPECT_EQ(Calls("C_Initialize").size(), 1u);
}

// Unloading finalises every entry, also one whose C_Initialize answered
// "already initialised", and empties the registry.
TEST_F(CRegistryTest, UnloadFinalisesEveryEntry)
{
    std::string path = kReaderModule;
    std::string respelled =
        path.substr(0, path.rfind('/')) + "/./" + path.substr(path.rfind('/') + 1);
    CPkcs11LibraryList& registry = CPkcs11LibraryList::Instance();
    ASSERT_NE(registry.Attach(path.c_str()), nullptr);
    ASSERT_NE(registry.Attach(respelled.c_str()), nullptr);
    registry.Unload();
    std::vector<SCall> finalise = Calls("C_Finalize");
    ASSERT_EQ(finalise.size(), 2u);
    for (const SCall& call : finalise)
        EXPECT_EQ(call.Arg("args"), "null");
    // Empty now: the next attach loads again.
    ASSERT_NE(registry.Attach(path.c_str()), nullptr);
    EXPECT_EQ(Calls("C_Initialize").size(), 3u);
}

// Threads attaching the same name at the same moment get one entry, loaded
// and initialised once.
TEST_F(CRegistryTest, ConcurrentAttachLoadsOnce)
{
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    CPkcs11Library* got[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0) {
            }
            got[i] = CPkcs11LibraryList::Instance().Attach(kReaderModule);
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(got[0], nullptr);
    for (CPkcs11Library* entry : got)
        EXPECT_EQ(entry, got[0]);
    EXPECT_EQ(Calls("C_Initialize").size(), 1u);
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora::Testing
