// The registry file: its text form, its location, transactions and the
// program identifier lookups.
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/temp_registry.h"
#include "velmora/exports.h"
#include "velmora/guids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Velmora;
using Platform::CRegistry;
using Platform::CRegistryKey;
using Platform::CRegistryTransaction;

// The default value holds a quote, a backslash, a newline, a tab and a carriage return, and each
// must come back unchanged through Serialize and Parse.
TEST(Registry, TextRoundTripKeepsKeysValuesAndEscapes)
{
    CRegistry registry;
    CRegistryKey* key = registry.ClassesRoot().Create("CLSID")->Create("{0}");
    key->SetValue("", "quote \" backslash \\ line\nend\ttab\r");
    key->SetValue("ThreadingModel", "Apartment");
    // A key with no values must still be written and read back.
    registry.ClassesRoot().Create("Empty");

    CRegistry copy;
    ASSERT_TRUE(copy.Parse(registry.Serialize()));
    // Serializing the parsed copy gives identical text, so keys and values keep a stable order
    // through a round trip.
    EXPECT_EQ(copy.Serialize(), registry.Serialize());
    // Find, FindPath and Value all ignore ASCII case, as this lower-case path, "threadingmodel"
    // and "EMPTY" below show.
    const CRegistryKey* read = copy.ClassesRoot().FindPath("clsid\\{0}"); // names ignore ASCII case
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read->Value(""), "quote \" backslash \\ line\nend\ttab\r");
    EXPECT_EQ(*read->Value("threadingmodel"), "Apartment");
    EXPECT_NE(copy.ClassesRoot().Find("EMPTY"), nullptr);
}

TEST(Registry, MalformedTextIsRefusedAndLeavesContent)
{
    // Each row breaks one rule: a value outside any key, a root other than HKCR, an empty path
    // segment, an unclosed bracket, an unterminated string, a bad escape, a quoted empty name (the
    // default value is written @), text after a value, or a line that is neither a key nor a
    // value.
    const char* const rows[] = {
        "@=\"value before any key\"\n",
        "[HKLM\\Software]\n", // another root
        "[HKCR\\a\\\\b]\n",   // an empty key name
        "[HKCR\\a\n",         // unclosed
        "[HKCR\\a]\n@=\"unterminated\n",
        "[HKCR\\a]\n@=\"bad escape \\q\"\n",
        "[HKCR\\a]\n\"\"=\"empty value name\"\n",
        "[HKCR\\a]\n@=\"x\" trailing\n",
        "[HKCR\\a]\nnot a value\n",
    };
    for (const char* row : rows) {
        CRegistry registry;
        registry.ClassesRoot().Create("Kept");
        // Parse reports a rejected text with false and keeps the Kept key already present.
        EXPECT_FALSE(registry.Parse(row)) << row;
        EXPECT_NE(registry.ClassesRoot().Find("Kept"), nullptr) << row;
    }
    CRegistry registry;
    // Lines starting with ';' are comments, blank lines are skipped and CRLF endings are accepted,
    // with no carriage return left in the value.
    EXPECT_TRUE(registry.Parse("; comment\r\n\r\n[HKCR\\a]\r\n@=\"crlf\"\r\n"));
    EXPECT_EQ(*registry.ClassesRoot().Find("a")->Value(""), "crlf");
}

TEST(Registry, LocationFollowsHostThenXdgThenHome)
{
    // A case's null field means the variable is unset. A non-empty VELMORA_REGISTRY wins.
    // Otherwise an absolute XDG_DATA_HOME gives its velmora/registry. An empty VELMORA_REGISTRY or
    // a relative XDG_DATA_HOME falls through to HOME's .local/share/velmora/registry.
    struct SCase {
        const char* named;
        const char* dataHome;
        const char* home;
        const char* expected;
    } const cases[] = {
        {"/tmp/host/registry", "/data", "/home/u", "/tmp/host/registry"},
        {"", "/data", "/home/u", "/data/velmora/registry"},
        {nullptr, "relative/data", "/home/u", "/home/u/.local/share/velmora/registry"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/velmora/registry"},
    };
    const char* const names[] = {"VELMORA_REGISTRY", "XDG_DATA_HOME", "HOME"};
    // All three variables are saved first and restored afterwards, unset again if they were unset,
    // so later tests see the environment they started with.
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* value = std::getenv(names[i]);
        had[i] = value != nullptr;
        saved[i] = had[i] ? value : "";
    }
    for (const SCase& c : cases) {
        const char* values[] = {c.named, c.dataHome, c.home};
        for (int i = 0; i < 3; ++i)
            values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        EXPECT_EQ(CRegistry::Location(), c.expected);
    }
    for (int i = 0; i < 3; ++i)
        had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

TEST(Registry, TransactionWritesFileAndNeverOverwritesADamagedOne)
{
    VelmoraTest::CTempRegistry temp;
    {
        CRegistryTransaction transaction;
        // With no file at the temporary path, Begin starts from an empty registry. Commit then
        // writes the file that the fresh Load below reads.
        ASSERT_EQ(transaction.Begin(), S_OK); // no file yet: an empty registry
        transaction.Registry().ClassesRoot().Create("Velmora.Test")->SetValue("", "x");
        ASSERT_EQ(transaction.Commit(), S_OK);
    }
    CRegistry reread;
    ASSERT_EQ(reread.Load(), S_OK);
    EXPECT_NE(reread.ClassesRoot().Find("Velmora.Test"), nullptr);

    // A damaged file makes both Begin and Load return REGDB_E_READREGDB, and the failed
    // transaction must leave the file's text exactly as it was.
    temp.Write("[HKCR\\a]\ngarbage\n");
    CRegistryTransaction transaction;
    EXPECT_EQ(transaction.Begin(), REGDB_E_READREGDB);
    EXPECT_EQ(reread.Load(), REGDB_E_READREGDB);
    EXPECT_EQ(temp.Text(), "[HKCR\\a]\ngarbage\n");
}

// Links planted in a shared registry folder: the writer neither locks
// through one nor writes through one, and the files they point to keep
// their content. No temporary file is left behind.
TEST(Registry, TransactionDoesNotFollowPlantedLinks)
{
    // CTempRegistry points VELMORA_REGISTRY at a file named registry in a fresh folder. victim is
    // an ordinary file beside it whose text must stay "keep me".
    VelmoraTest::CTempRegistry temp;
    const std::filesystem::path victim = temp.Directory() / "victim";
    std::ofstream(victim) << "keep me";
    auto victimText = [&victim] {
        std::ifstream in(victim);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // One full Begin, write, Commit cycle, returning Begin's failure or Commit's result.
    auto commitOne = [] {
        CRegistryTransaction transaction;
        HRESULT hr = transaction.Begin();
        if (hr == S_OK) {
            transaction.Registry().ClassesRoot().Create("Velmora.Test")->SetValue("", "x");
            hr = transaction.Commit();
        }
        return hr;
    };

    // The temporary file under its old fixed name.
    std::filesystem::create_symlink(victim, temp.Path() + ".new");
    // With a link planted at registry.new, the commit still succeeds, victim keeps its text and
    // the registry file gains the key, so nothing is written through that name.
    EXPECT_EQ(commitOne(), S_OK);
    EXPECT_EQ(victimText(), "keep me");
    EXPECT_NE(temp.Text().find("Velmora.Test"), std::string::npos);

    // The lock: refused outright, pointing at a file or at nothing.
    const std::filesystem::path missing = temp.Directory() / "created-through-the-link";
    // A link at registry.lock makes the commit fail with REGDB_E_WRITEREGDB, whether it points at
    // victim or at a path that does not exist. That missing path must not be created.
    for (const std::filesystem::path& target : {victim, missing}) {
        // The previous round's link is removed first, because create_symlink fails when the name
        // already exists.
        std::filesystem::remove(temp.Path() + ".lock");
        std::filesystem::create_symlink(target, temp.Path() + ".lock");
        EXPECT_EQ(commitOne(), REGDB_E_WRITEREGDB) << target;
    }
    EXPECT_EQ(victimText(), "keep me");
    EXPECT_FALSE(std::filesystem::exists(missing));

    // Every name left in the folder is the registry file, victim or a link the test planted, so
    // the commits left no temporary file of their own.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.Directory()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"registry", "registry.lock", "registry.new", "victim"}));
}

TEST(Registry, ProgIdLookupsReadTheFile)
{
    VelmoraTest::CTempRegistry temp;
    LPOLESTR progId = nullptr;
    // With no registry file at all, the lookup returns REGDB_E_CLASSNOTREG and leaves the output
    // pointer null.
    EXPECT_EQ(ProgIDFromCLSID(CLSID_PukAdmin, &progId), REGDB_E_CLASSNOTREG); // no file at all
    EXPECT_EQ(progId, nullptr);

    // The file maps CLSID_PukAdmin to its ProgID and back, and adds a ProgID whose CLSID value is
    // not a GUID.
    temp.Write(
        "[HKCR\\CLSID\\{DEC79B06-843C-43A4-81E4-D66A9960539E}\\ProgID]\n@=\"Velmora.PukAdmin.1\"\n"
        "[HKCR\\Velmora.PukAdmin.1\\CLSID]\n@=\"{DEC79B06-843C-43A4-81E4-D66A9960539E}\"\n"
        "[HKCR\\Broken\\CLSID]\n@=\"{not a guid}\"\n");
    // The returned string is allocated for the caller, who frees it with CoTaskMemFree.
    ASSERT_EQ(ProgIDFromCLSID(CLSID_PukAdmin, &progId), S_OK);
    EXPECT_EQ(std::u16string_view(progId), u"Velmora.PukAdmin.1");
    CoTaskMemFree(progId);

    CLSID clsid{};
    // The ProgID is matched regardless of case.
    EXPECT_EQ(CLSIDFromProgID(u"velmora.pukadmin.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_PukAdmin);
    // A malformed GUID value, an unknown ProgID and a name holding a backslash all give
    // CO_E_CLASSSTRING; only a null name gives E_POINTER.
    EXPECT_EQ(CLSIDFromProgID(u"Broken", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Velmora.Unknown", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"A\\B", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_POINTER);
}

TEST(GuidText, FormatsAndParsesTheBracedForm)
{
    // FormatGuid writes upper-case hex in the braced 8-4-4-4-12 form, and ParseGuid also accepts
    // lower case.
    EXPECT_STREQ(Platform::FormatGuid(CLSID_PukAdminHelper).text,
                 "{01FBF169-2C12-4EF2-81C4-9697C24D91F9}");
    GUID parsed{};
    ASSERT_TRUE(Platform::ParseGuid("{01fbf169-2c12-4ef2-81c4-9697c24d91f9}", &parsed));
    EXPECT_EQ(parsed, CLSID_PukAdminHelper);
    // Rejected inputs: no braces, one hex digit short, a wrong separator, and a non-hex digit.
    // Each failure must leave the output GUID as it was.
    for (const char* bad :
         {"01FBF169-2C12-4EF2-81C4-9697C24D91F9", "{01FBF169-2C12-4EF2-81C4-9697C24D91F}",
          "{01FBF169-2C12-4EF2-81C4+9697C24D91F9}", "{01FBF169-2C12-4EF2-81C4-9697C24D91FG}"}) {
        GUID untouched = IID_IUnknown;
        EXPECT_FALSE(Platform::ParseGuid(bad, &untouched)) << bad;
        EXPECT_EQ(untouched, IID_IUnknown);
    }
}
