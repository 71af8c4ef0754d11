// DefaultCryptoLibrary under a host that marked its callers untrusted
// (IObjectSafety, "safe for untrusted callers"): only a bare module file
// name, found on the loader's search path, is loaded; any path is refused
// before a file is touched. Hosts that never set the option keep naming
// modules by path.
//
// LD_LIBRARY_PATH (set by ctest) and this program's run path name the
// reader module's folder, so the loader finds the module by its bare file
// name, as it finds a vendor's module in the system's library folders.
#include "card_fixture.h"

#include <filesystem>
#include <unistd.h>

namespace Kestrav::Platform::Security::Crypto::Velmora::Testing {
namespace {

constexpr DISPID kDefaultCryptoLibrary = 9;

// The reader module's file name alone, and its folder.
std::string ModuleFileName() { return std::filesystem::path(kReaderModule).filename().string(); }
std::string ModuleFolder() { return std::filesystem::path(kReaderModule).parent_path().string(); }

// Works in another folder for the length of a scope.
class CWorkingFolder {
public:
    explicit CWorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CWorkingFolder() { std::filesystem::current_path(previous_); }
    CWorkingFolder(const CWorkingFolder&) = delete;
    CWorkingFolder& operator=(const CWorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

template <typename T>
T* Query(const CPukAdminObject& admin, REFIID iid)
{
    T* itf = nullptr;
    EXPECT_EQ(admin->QueryInterface(iid, reinterpret_cast<void**>(&itf)), S_OK);
    return itf;
}

// Sets the object's safety options (mask 1: untrusted callers) through iid.
void SetUntrustedCallers(const CPukAdminObject& admin, REFIID iid, bool untrusted)
{
    IObjectSafety* safety =
        Query<IObjectSafety>(admin, iid == IID_IObjectSafety ? iid : IID_IObjectSafety);
    ASSERT_NE(safety, nullptr);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(iid, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                untrusted ? INTERFACESAFE_FOR_UNTRUSTED_CALLER : 0),
              S_OK);
    safety->Release();
}

// Puts DefaultCryptoLibrary through IDispatch::Invoke; the put's own code
// (the exception's scode) and its description.
HRESULT InvokePut(const CPukAdminObject& admin, const std::string& name, std::string& description)
{
    IDispatch* dispatch = Query<IDispatch>(admin, IID_IDispatch);
    if (dispatch == nullptr)
        return E_NOINTERFACE;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = NewAutomationString(name.c_str());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    EXCEPINFO exception{};
    UINT argError = 0;
    SetErrorInfo(0, nullptr);
    HRESULT hr = dispatch->Invoke(kDefaultCryptoLibrary, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params,
                                  nullptr, &exception, &argError);
    dispatch->Release();
    VariantClear(&value);
    description = Utf8(exception.bstrDescription);
    if (hr == DISP_E_EXCEPTION)
        hr = exception.scode;
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

class CSafeLibraryTest : public CPukAdminTest { };

// With the option set through either interface of the object, every name
// that is not a bare module file name is refused: through the vtable and
// through Invoke, with no load attempt (the reader module logs none, also
// for the paths that name it), and the last good name stays. The same
// names load for a host that never set the option, and again once the
// option is cleared.
TEST_F(CSafeLibraryTest, UntrustedCallersNameOnlyModulesOnTheSearchPath)
{
    CWorkingFolder folder(ModuleFolder()); // the relative names below name the module
    const std::string bare = ModuleFileName();
    struct SCase {
        const char* what;
        std::string name;
        bool loadsWhenTrusted;
    } const cases[] = {
        {"full path", kReaderModule, true},
        {"relative path", "./" + bare, true},
        {"path through ..",
         "../" + std::filesystem::path(ModuleFolder()).filename().string() + "/" + bare, true},
        {"..", "..", false},
        {"UNC path", "\\\\server\\share\\" + bare, false},
        {"drive path", "C:\\Windows\\System32\\" + bare, false},
        {"drive-relative name", "C:" + bare, false},
    };

    for (const IID* iid : {&IID_IDispatch, &IID_IPukAdmin}) {
        CPukAdminObject admin;
        SetUntrustedCallers(admin, *iid, true);
        IObjectSafety* safety = Query<IObjectSafety>(admin, IID_IObjectSafety);
        DWORD supported = 0, enabled = 0;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IUnknown, &supported, &enabled), S_OK);
        EXPECT_EQ(supported, 3u);
        EXPECT_EQ(enabled, INTERFACESAFE_FOR_UNTRUSTED_CALLER);

        Control();
        ASSERT_EQ(admin.SetLibrary(bare), S_OK) << TakeRecord().description;
        EXPECT_EQ(Calls("C_GetFunctionList").size(), 1u);
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.what);
            Control();
            EXPECT_TRUE(
                Failed(admin.SetLibrary(c.name), 0x80000014, "Smart card library not installed"));
            std::string description;
            EXPECT_EQ(InvokePut(admin, c.name, description), 0x80000014);
            EXPECT_EQ(description, "Smart card library not installed");
            EXPECT_EQ(admin.Library(), bare);
            EXPECT_TRUE(Calls().empty()) << "the module was loaded";
        }

        // Cleared again: paths load as before.
        SetUntrustedCallers(admin, *iid, false);
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPukAdmin, &supported, &enabled), S_OK);
        EXPECT_EQ(enabled, 0u);
        safety->Release();
        EXPECT_EQ(admin.SetLibrary(kReaderModule), S_OK);
        EXPECT_EQ(admin.Library(), kReaderModule);
        admin.Release();
        UnloadPkcs11Libraries();
    }

    CPukAdminObject trusted;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Control();
        EXPECT_EQ(trusted.SetLibrary(c.name) == S_OK, c.loadsWhenTrusted);
        EXPECT_EQ(Calls("C_GetFunctionList").size(), c.loadsWhenTrusted ? 1u : 0u);
    }
    // A path a trusted object attached is still refused to an untrusted one.
    CPukAdminObject untrusted;
    SetUntrustedCallers(untrusted, IID_IDispatch, true);
    EXPECT_TRUE(Failed(untrusted.SetLibrary(kReaderModule), 0x80000014,
                       "Smart card library not installed"));
    // A bare name is attached apart for each kind of caller: an untrusted
    // one never gets a module found by the trusted caller's rules.
    Control();
    ASSERT_EQ(trusted.SetLibrary(bare), S_OK);
    ASSERT_EQ(untrusted.SetLibrary(bare), S_OK);
    ASSERT_EQ(trusted.SetLibrary(bare), S_OK);
    EXPECT_EQ(Calls("C_GetFunctionList").size(), 2u);
}

// A bare name set by an untrusted caller, through Invoke, serves the card
// like any module; the working folder plays no part in finding it.
TEST_F(CSafeLibraryTest, BareNameFromTheSearchPathServesTheCard)
{
    NewCard("card1");
    Control();
    CWorkingFolder folder(dir_);
    CPukAdminObject admin;
    SetUntrustedCallers(admin, IID_IPukAdmin, true);
    std::string description;
    ASSERT_EQ(InvokePut(admin, ModuleFileName(), description), S_OK) << description;
    EXPECT_EQ(admin.Library(), ModuleFileName());
    std::vector<SCall> initialise = Calls("C_Initialize");
    ASSERT_EQ(initialise.size(), 1u);
    EXPECT_EQ(initialise[0].rv, CKR_OK);
    EXPECT_EQ(admin.Open(), S_OK) << TakeRecord().description;
    EXPECT_TRUE(admin.SessionOpen());

    // A module in the working folder only is not found by its bare name.
    std::filesystem::copy_file(kReaderModule, dir_ + "/libplanted.so");
    Control();
    EXPECT_TRUE(
        Failed(admin.SetLibrary("libplanted.so"), 0x80000014, "Smart card library not installed"));
    EXPECT_EQ(admin.Library(), ModuleFileName());
    EXPECT_TRUE(Calls().empty());
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora::Testing
