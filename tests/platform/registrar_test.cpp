// The registrar, run with the library's own registration scripts and with
// small scripts that show each rule.
#include "platform/registrar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Velmora;
using Platform::CRegistry;
using Platform::CRegistryKey;
using Platform::ERegistrarMode;
using Platform::RunRegistrationScript;
using Platform::SRegistrarVariable;

namespace {

// Reads a script's whole text from the component's resource folder, found through the build-time
// VELMORA_SOURCE_DIR path.
std::string ReadScript(const char* name)
{
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/src/component/resources/" + name);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The MODULE value holds an apostrophe and a space, so the tests can show that a substituted value
// is inserted exactly as given.
const SRegistrarVariable kVariables[] = {
    {"APPID", "{B7807540-6EB1-4549-8217-AC1AD551D4BA}"},
    {"MODULE", "/opt/it's here/libvelmora.so"},
};

// The library's four registration scripts, which RunAll runs in this order for both registering
// and unregistering.
const char* const kScripts[] = {"velmora.rgs", "pkcs10_checker.rgs", "puk_admin.rgs",
                                "puk_admin_helper.rgs"};

// Runs every library script against the given registry. ASSERT_EQ in a void helper returns only
// from the helper, so a failing script skips the scripts after it but does not end the calling
// test.
void RunAll(CRegistry& registry, ERegistrarMode mode)
{
    for (const char* name : kScripts)
        ASSERT_EQ(RunRegistrationScript(ReadScript(name), kVariables, mode, registry), S_OK)
            << name;
}

// Looks under HKCR for a backslash-separated key path and returns that key's value of the given
// name, where "" selects the default value. Returns null when the key itself is missing.
const std::string* ValueAt(const CRegistry& registry, const char* path, const char* name = "")
{
    const CRegistryKey* key = registry.ClassesRoot().FindPath(path);
    return key == nullptr ? nullptr : key->Value(name);
}

} // namespace

TEST(Registrar, LibraryScriptsWriteTheClassEntries)
{
    // Each test builds its own CRegistry, so no result depends on an earlier test.
    CRegistry registry;
    RunAll(registry, ERegistrarMode::rgRegister);
    // The PukAdmin class key, reused below to reach its ProgID, InprocServer32, AppID and
    // Programmable entries.
    const char* clsid = "CLSID\\{DEC79B06-843C-43A4-81E4-D66A9960539E}";
    EXPECT_EQ(*ValueAt(registry, clsid), "PukAdmin Class");
    EXPECT_EQ(*ValueAt(registry, (std::string(clsid) + "\\ProgID").c_str()), "Velmora.PukAdmin.1");
    EXPECT_EQ(*ValueAt(registry, (std::string(clsid) + "\\InprocServer32").c_str()),
              "/opt/it's here/libvelmora.so"); // substituted literally, quote and space included
    EXPECT_EQ(
        *ValueAt(registry, (std::string(clsid) + "\\InprocServer32").c_str(), "ThreadingModel"),
        "Apartment");
    EXPECT_EQ(*ValueAt(registry, clsid, "AppID"), "{B7807540-6EB1-4549-8217-AC1AD551D4BA}");
    // Programmable carries no value to compare, so the test only requires that the key exists.
    EXPECT_NE(registry.ClassesRoot().FindPath((std::string(clsid) + "\\Programmable").c_str()),
              nullptr);
    // Entries written by the other scripts: a version-independent ProgID's CurVer, a versioned
    // ProgID's CLSID, and both AppID keys, the second linking the module name to the %APPID%
    // value.
    EXPECT_EQ(*ValueAt(registry, "Velmora.Pkcs10Checker\\CurVer"), "Velmora.Pkcs10Checker.1");
    EXPECT_EQ(*ValueAt(registry, "Velmora.PukAdminHelper.1\\CLSID"),
              "{01FBF169-2C12-4EF2-81C4-9697C24D91F9}");
    EXPECT_EQ(*ValueAt(registry, "AppID\\{B7807540-6EB1-4549-8217-AC1AD551D4BA}"), "Velmora");
    EXPECT_EQ(*ValueAt(registry, "AppID\\Velmora.DLL", "AppID"),
              "{B7807540-6EB1-4549-8217-AC1AD551D4BA}");
}

TEST(Registrar, RegisteringTwiceLeavesOneSetAndForceRemoveDropsStaleKeys)
{
    CRegistry registry;
    RunAll(registry, ERegistrarMode::rgRegister);
    // The serialized text after one registration, used at the end as the expected state after
    // registering a second time.
    const std::string once = registry.Serialize();
    // FindPath hands back a const key, so the test casts the const away to plant subkeys that no
    // script writes.
    const_cast<CRegistryKey*>(
        registry.ClassesRoot().FindPath("CLSID\\{DEC79B06-843C-43A4-81E4-D66A9960539E}"))
        ->Create("Stale");
    const_cast<CRegistryKey*>(registry.ClassesRoot().FindPath("Velmora.PukAdmin"))->Create("Extra");
    // The second run is expected to drop Stale beneath the ForceRemove class key but keep Extra
    // under Velmora.PukAdmin.
    RunAll(registry, ERegistrarMode::rgRegister);
    EXPECT_EQ(
        registry.ClassesRoot().FindPath("CLSID\\{DEC79B06-843C-43A4-81E4-D66A9960539E}\\Stale"),
        nullptr);
    // A key that is not ForceRemove keeps subkeys it did not write.
    EXPECT_NE(registry.ClassesRoot().FindPath("Velmora.PukAdmin\\Extra"), nullptr);
    // Once the one foreign subkey is deleted, the text must equal the first run's text exactly, so
    // registering again added no duplicate keys or values.
    const_cast<CRegistryKey*>(registry.ClassesRoot().FindPath("Velmora.PukAdmin"))->Delete("Extra");
    EXPECT_EQ(registry.Serialize(), once);
}

TEST(Registrar, UnregisteringLeavesTheRootsAndForeignEntries)
{
    CRegistry registry;
    // Foreign entries under the same CLSID and AppID roots the scripts write into. Unregistering
    // must keep them, and with them the shared CLSID and AppID keys.
    registry.ClassesRoot().Create("CLSID")->Create("{11111111-2222-3333-4444-555555555555}");
    registry.ClassesRoot().Create("AppID")->Create("Other.DLL")->SetValue("AppID", "other");
    RunAll(registry, ERegistrarMode::rgRegister);
    RunAll(registry, ERegistrarMode::rgUnregister);
    // Only the foreign entries remain. The expected text also shows the file format: a header
    // comment, then one bracketed full path per key, each followed by its quoted name="value"
    // lines.
    EXPECT_EQ(registry.Serialize(),
              "; velmora registry 1\n[HKCR]\n[HKCR\\CLSID]\n"
              "[HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}]\n[HKCR\\AppID]\n"
              "[HKCR\\AppID\\Other.DLL]\n\"AppID\"=\"other\"\n");
    // Unregistering what is not there is no failure.
    RunAll(registry, ERegistrarMode::rgUnregister);
}

TEST(Registrar, KeepsAKeyThatStillHasSubkeysAfterRemoval)
{
    CRegistry registry;
    // Parent gets a default value, a named value set through val, and a Child subkey that has its
    // own default value.
    const char* script = "HKCR { Parent = s 'p' { val Named = s 'n' Child = s 'c' } }";
    ASSERT_EQ(RunRegistrationScript(script, {}, ERegistrarMode::rgRegister, registry), S_OK);
    // A subkey added after registration keeps Parent in place through unregistration, even though
    // the script wrote Parent.
    registry.ClassesRoot().Create("Parent")->Create("Foreign");
    ASSERT_EQ(RunRegistrationScript(script, {}, ERegistrarMode::rgUnregister, registry), S_OK);
    const CRegistryKey* parent = registry.ClassesRoot().Find("Parent");
    ASSERT_NE(parent, nullptr);
    // Unregistration still removes what the script put inside Parent: the Child key and the Named
    // value.
    EXPECT_EQ(parent->Find("Child"), nullptr);
    EXPECT_EQ(parent->Value("Named"), nullptr);
    EXPECT_NE(parent->Find("Foreign"), nullptr);
}

TEST(Registrar, LanguageDetails)
{
    CRegistry registry;
    const SRegistrarVariable variables[] = {{"X", "{x}"}};
    // Uses the long root name in lower case, a quoted key name with '' for an apostrophe, %% and
    // %X%, a Delete of an existing key, and a lower-case forceremove on a quoted name with a space
    // and an empty body.
    const char* script =
        "hkey_classes_root { 'It''s' = s '100%% %X%' Delete Gone forceremove 'a b' { } }";
    registry.ClassesRoot().Create("Gone");
    ASSERT_EQ(RunRegistrationScript(script, variables, ERegistrarMode::rgRegister, registry), S_OK);
    // '100%% %X%' becomes "100% {x}": %% gives one percent sign and %X% the variable's value.
    EXPECT_EQ(*registry.ClassesRoot().Find("It's")->Value(""), "100% {x}");
    EXPECT_EQ(registry.ClassesRoot().Find("Gone"), nullptr);
    EXPECT_NE(registry.ClassesRoot().Find("a b"), nullptr);
}

TEST(Registrar, MalformedScriptChangesNothing)
{
    // Opens 18 braces (HKCR plus 17 nested k keys) and closes all 18. The script is balanced, so
    // nesting deeper than 16 is its only fault.
    const std::string deep = [] {
        std::string s = "HKCR {";
        for (int i = 0; i < 17; ++i)
            s += " k {";
        for (int i = 0; i < 18; ++i)
            s += " }";
        return s;
    }();
    const char* const scripts[] = {
        "HKLM { A }",                 // unknown root
        "HKCR { A = s 'x' { B }",     // unclosed
        "HKCR { A = d '1' }",         // only string values
        "HKCR { A = s '%UNKNOWN%' }", // unknown variable
        "HKCR { A = s '%APPID }",     // unterminated variable
        "HKCR { A = s 'unterminated }",
        "HKCR { val Top = s 'x' }", // a value needs a key
        "HKCR { 'a\\b' }",          // backslash in a key name
        "HKCR { NoRemove }",
        "HKCR { A } }",
        deep.c_str(), // nested deeper than 16
    };
    // Each script runs against its own registry that holds only Kept. The text must be unchanged
    // afterwards, so no part of a rejected script is applied, not even the valid parts before the
    // error.
    for (const char* script : scripts) {
        CRegistry registry;
        registry.ClassesRoot().Create("Kept");
        const std::string before = registry.Serialize();
        EXPECT_EQ(RunRegistrationScript(script, kVariables, ERegistrarMode::rgRegister, registry),
                  E_FAIL)
            << script;
        EXPECT_EQ(registry.Serialize(), before) << script;
    }
}
