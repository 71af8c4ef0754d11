// DefaultCryptoLibrary on Windows under a host that marked its callers
// untrusted (IObjectSafety, "safe for untrusted callers"): only a bare
// module file name is loaded, from the system folder; any path is refused
// before a file is touched. In every mode a bare name is never found in the
// current folder or the program's folder. Hosts that never set the option
// keep naming modules by path.
//
// The test card-reader module, in front of SoftHSM2 built for Windows,
// stands for a vendor's module: copied into the system folder under a name
// of its own, and planted in the current and the program's folder under
// other names. Its call log shows every load (C_GetFunctionList comes
// first); the loader's module list shows whether a file was mapped at all.
#include "component/boundary_text.h"
#include "token/pkcs11_library_list.h"
#include "velmora/velmora.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Kestrav::Platform::Security::Crypto::Velmora::Testing {
namespace {

namespace fs = std::filesystem;

constexpr DISPID kDefaultCryptoLibrary = 9;
constexpr HRESULT kNotInstalled = static_cast<HRESULT>(0x80000014);
constexpr char kNotInstalledText[] = "Smart card library not installed";
// The reader module's copies: in the system folder, in the current folder,
// in the program's folder.
constexpr char kSystemName[] = "velmora-test-card.dll";
constexpr char kCurrentName[] = "velmora-planted-current.dll";
constexpr char kProgramName[] = "velmora-planted-program.dll";

// A build path as Windows names it: Wine shows the Linux root as drive Z:.
std::string WindowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

const std::string kReaderModule = WindowsPath(VELMORA_TEST_READER_MODULE);
const std::string kSoftHsmModule = WindowsPath(VELMORA_TEST_SOFTHSM2_DLL);

std::wstring Wide(const std::string& text) { return fs::path(text).wstring(); }

// Whether a module of that file name is mapped into the process.
bool Mapped(const std::string& fileName)
{
    return GetModuleHandleW(Wide(fs::path(fileName).filename().string()).c_str()) != nullptr;
}

std::string Utf8(BSTR text)
{
    std::string out;
    for (UINT i = 0; text != nullptr && i < SysStringLen(text); ++i)
        out += static_cast<char>(text[i]); // the texts here are ASCII
    return out;
}

// The calling thread's error description, taken (and so cleared).
std::string TakeDescription()
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr)
        return "(no error record)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string out = Utf8(text);
    SysFreeString(text);
    info->Release();
    return out;
}

// A PukAdmin object made through the class factory.
class CPukAdminObject {
public:
    CPukAdminObject()
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(DllGetClassObject(CLSID_PukAdmin, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)),
                  S_OK);
        if (factory == nullptr)
            return;
        EXPECT_EQ(
            factory->CreateInstance(nullptr, IID_IPukAdmin, reinterpret_cast<void**>(&admin_)),
            S_OK);
        factory->Release();
    }
    ~CPukAdminObject()
    {
        if (admin_ != nullptr)
            admin_->Release();
    }
    CPukAdminObject(const CPukAdminObject&) = delete;
    CPukAdminObject& operator=(const CPukAdminObject&) = delete;

    // Sets the safety options (mask 1: untrusted callers) through iid.
    void SetUntrusted(REFIID iid, bool untrusted)
    {
        IObjectSafety* safety = Safety();
        ASSERT_NE(safety, nullptr);
        EXPECT_EQ(
            safety->SetInterfaceSafetyOptions(iid, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                              untrusted ? INTERFACESAFE_FOR_UNTRUSTED_CALLER : 0),
            S_OK);
        safety->Release();
    }
    IObjectSafety* Safety() const
    {
        IObjectSafety* safety = nullptr;
        EXPECT_EQ(admin_->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)),
                  S_OK);
        return safety;
    }

    // Puts the name through the vtable; the description of a failure.
    HRESULT Put(const std::string& name, std::string& description)
    {
        SetErrorInfo(0, nullptr);
        BSTR text = NewAutomationString(name.c_str());
        const HRESULT hr = admin_->put_DefaultCryptoLibrary(text);
        SysFreeString(text);
        description = FAILED(hr) ? TakeDescription() : std::string();
        return hr;
    }

    // Puts the name through IDispatch::Invoke; the exception's code and
    // description.
    HRESULT Invoke(const std::string& name, std::string& description)
    {
        IDispatch* dispatch = nullptr;
        if (admin_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)) != S_OK)
            return E_NOINTERFACE;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = NewAutomationString(name.c_str());
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&value, &named, 1, 1};
        EXCEPINFO exception{};
        UINT argError = 0;
        HRESULT hr = dispatch->Invoke(kDefaultCryptoLibrary, IID_NULL, 0, DISPATCH_PROPERTYPUT,
                                      &params, nullptr, &exception, &argError);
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

    std::string Library() const
    {
        BSTR text = nullptr;
        EXPECT_EQ(admin_->get_DefaultCryptoLibrary(&text), S_OK);
        std::string out = Utf8(text);
        SysFreeString(text);
        return out;
    }

private:
    IPukAdmin* admin_ = nullptr;
};

class CSafeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::is_regular_file(kSoftHsmModule))
            << "no SoftHSM2 for Windows at " << kSoftHsmModule
            << " (scripts/windows/build-softhsm2.sh)";
        wchar_t buffer[MAX_PATH];
        ASSERT_GT(GetSystemDirectoryW(buffer, MAX_PATH), 0u);
        systemFolder_ = buffer;
        ASSERT_GT(GetModuleFileNameW(nullptr, buffer, MAX_PATH), 0u);
        programFolder_ = fs::path(buffer).parent_path();
        previous_ = fs::current_path();

        // A working folder of the test's own, with SoftHSM2's token folder.
        work_ = fs::temp_directory_path() /
            ("velmora-safe-library-" + std::to_string(GetCurrentProcessId()));
        // The reader module's control file takes words.
        ASSERT_EQ((work_.string() + kSoftHsmModule).find(' '), std::string::npos) << work_;
        fs::remove_all(work_);
        fs::create_directories(work_ / "tokens");
        std::ofstream(work_ / "softhsm2.conf")
            << "directories.tokendir = " << (work_ / "tokens").string() << "\n"
            << "objectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n";
        std::ofstream(work_ / "reader.control")
            << "backend " << kSoftHsmModule << "\n"
            << "backend-conf " << (work_ / "softhsm2.conf").string() << "\n"
            << "log " << Log().string() << "\n";
        ASSERT_EQ(
            _putenv_s("VELMORA_TEST_READER_CONTROL", (work_ / "reader.control").string().c_str()),
            0);
        fs::current_path(work_);

        const fs::path copies[] = {systemFolder_ / kSystemName, work_ / kCurrentName,
                                   programFolder_ / kProgramName};
        for (const fs::path& copy : copies)
            ASSERT_TRUE(fs::copy_file(kReaderModule, copy, fs::copy_options::overwrite_existing))
                << copy;
    }

    void TearDown() override
    {
        UnloadPkcs11Libraries();
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove(systemFolder_ / kSystemName, ignored);
        fs::remove(programFolder_ / kProgramName, ignored);
        fs::remove_all(work_, ignored);
    }

    fs::path Log() const { return work_ / "calls.log"; }
    void ClearLog() const { fs::remove(Log()); }
    // The functions the reader modules logged since the log was cleared.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> functions;
        std::ifstream log(Log());
        for (std::string line; std::getline(log, line);) {
            std::istringstream words(line);
            std::string number, thread, function;
            words >> number >> thread >> function;
            functions.push_back(function);
        }
        return functions;
    }

    fs::path systemFolder_, programFolder_, previous_, work_;
};

// Whether the put failed as a missing module does, with its description.
::testing::AssertionResult NotInstalled(HRESULT hr, const std::string& description)
{
    if (hr != kNotInstalled || description != kNotInstalledText)
        return ::testing::AssertionFailure()
            << "result 0x" << std::hex << hr << " '" << description << "'";
    return ::testing::AssertionSuccess();
}

// With the option set through either interface, every name that is not a
// bare module file name is refused through the vtable and through Invoke,
// with no load attempt (nothing logged, nothing mapped, also for the paths
// that would load), and the last good name stays. A bare name loads from the
// system folder, never from the current or the program's folder. A host
// that never set the option, or cleared it, loads the paths as before.
TEST_F(CSafeLibraryTest, UntrustedCallersNameOnlyModulesInTheSystemFolder)
{
    const std::string reader = fs::path(kReaderModule).filename().string();
    const std::string system = (systemFolder_ / kSystemName).string();
    std::string forward = kReaderModule;
    for (char& c : forward)
        if (c == '\\')
            c = '/';
    struct SCase {
        const char* what;
        std::string name;
        bool loadsWhenTrusted;
    } const cases[] = {
        {"full path", kReaderModule, true},
        {"full path with forward slashes", forward, true},
        {"drive path in the system folder", system, true},
        {"relative path", std::string(".\\") + kCurrentName, true},
        {"relative path with a forward slash", std::string("./") + kCurrentName, true},
        {"path through ..", "..\\" + work_.filename().string() + "\\" + kCurrentName, true},
        {"..", "..", false},
        {"UNC path", "\\\\server\\share\\" + reader, false},
        {"UNC path with forward slashes", "//server/share/" + reader, false},
        {"drive-relative name", std::string("C:") + kSystemName, false},
    };
    // Bare names of modules outside the system folder: never found.
    const char* const planted[] = {kCurrentName, kProgramName};

    for (const IID* iid : {&IID_IDispatch, &IID_IPukAdmin}) {
        CPukAdminObject admin;
        admin.SetUntrusted(*iid, true);
        IObjectSafety* safety = admin.Safety();
        ASSERT_NE(safety, nullptr);
        DWORD supported = 0, enabled = 0;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IUnknown, &supported, &enabled), S_OK);
        EXPECT_EQ(supported, 3u);
        EXPECT_EQ(enabled, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER));

        std::string description;
        ClearLog();
        ASSERT_EQ(admin.Invoke(kSystemName, description), S_OK) << description;
        EXPECT_EQ(admin.Library(), kSystemName);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"C_GetFunctionList", "C_Initialize"}));
        // The module mapped is the system folder's copy.
        HMODULE module = GetModuleHandleW(Wide(kSystemName).c_str());
        ASSERT_NE(module, nullptr);
        wchar_t loaded[MAX_PATH];
        ASSERT_GT(GetModuleFileNameW(module, loaded, MAX_PATH), 0u);
        EXPECT_EQ(fs::path(loaded).parent_path(), systemFolder_);

        for (const SCase& c : cases) {
            SCOPED_TRACE(c.what);
            ClearLog();
            EXPECT_TRUE(NotInstalled(admin.Put(c.name, description), description));
            EXPECT_TRUE(NotInstalled(admin.Invoke(c.name, description), description));
            EXPECT_EQ(admin.Library(), kSystemName);
            EXPECT_TRUE(Calls().empty()) << "a module was loaded";
            EXPECT_FALSE(Mapped(reader) || Mapped(kCurrentName));
        }
        for (const char* name : planted) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(NotInstalled(admin.Put(name, description), description));
            EXPECT_FALSE(Mapped(name));
        }

        // Cleared again: paths load as before, and the options say so.
        admin.SetUntrusted(*iid, false);
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPukAdmin, &supported, &enabled), S_OK);
        EXPECT_EQ(enabled, 0u);
        safety->Release();
        EXPECT_EQ(admin.Put(kReaderModule, description), S_OK) << description;
        EXPECT_EQ(admin.Library(), kReaderModule);
        UnloadPkcs11Libraries();
    }

    CPukAdminObject trusted;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        std::string description;
        EXPECT_EQ(trusted.Put(c.name, description) == S_OK, c.loadsWhenTrusted) << description;
        EXPECT_EQ(Calls().size() == 2, c.loadsWhenTrusted); // C_GetFunctionList, C_Initialize
    }
    // A trusted host's bare names are not found outside the system folder
    // either.
    for (const char* name : planted) {
        SCOPED_TRACE(name);
        UnloadPkcs11Libraries();
        std::string description;
        EXPECT_TRUE(NotInstalled(trusted.Put(name, description), description));
        EXPECT_FALSE(Mapped(name));
    }
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora::Testing
