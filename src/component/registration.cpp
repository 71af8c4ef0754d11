// Registration: see registration.h.
#include "component/registration.h"

#include "component/module.h"
#include "component/resources.h"
#include "component/type_library.h"
#include "platform/guid_text.h"
#include "platform/module_path.h"
#include "platform/registrar.h"
#include "platform/type_library.h"
#include "platform/utf.h"
#include "velmora/exports.h"
#include "velmora/guids.h"

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

using Platform::CRegistryKey;
using Platform::ERegistrarMode;
using Platform::FormatGuid;

// The automation marshaler, the proxy of every dual interface.
constexpr GUID kAutomationMarshaler = {0x00020424, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Major 1 and minor 0 give "1.0", the version key name and the Version value.
std::string VersionText(const STypeLibraryDescription& library)
{
    return std::to_string(library.majorVersion) + "." + std::to_string(library.minorVersion);
}

// Lower-case hex without leading zeros, as used for the locale key: 0x409 gives "409". The
// do-while makes 0 give "0" rather than an empty key.
std::string LcidText(LCID lcid)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[lcid & 0xF]);
        lcid >>= 4;
    } while (lcid != 0);
    return text;
}

HRESULT RunScript(int resource, const Platform::SRegistrarVariable (&variables)[2],
                  ERegistrarMode mode, Platform::CRegistry& registry) noexcept
{
    // A missing script resource comes back empty and fails with E_UNEXPECTED before the registrar
    // runs.
    const std::string_view script = RegistrationScript(resource);
    if (script.empty())
        return E_UNEXPECTED;
    return Platform::RunRegistrationScript(script, variables, mode, registry);
}

// The type libraries whose entries are written here.
const STypeLibraryDescription* const kTypeLibraries[] = {&VelmoraLibDescription,
                                                         &VelmoraModernLibDescription};

void RegisterTypeLibrary(CRegistryKey& root, const STypeLibraryDescription& library,
                         std::string_view modulePath)
{
    const std::string libid = FormatGuid(*library.libid).text;
    // Builds TypeLib\{libid}\{major.minor}, creating each key along the way.
    CRegistryKey* version = root.Create("TypeLib")->Create(libid)->Create(VersionText(library));
    version->SetValue("", library.helpString);
    version->Create("FLAGS")->SetValue("", "0");
    // HELPDIR is the module's directory: "/opt/lib/x.so" gives "/opt/lib"; a path with no slash
    // gives an empty value.
    const std::size_t slash = modulePath.rfind('/');
    version->Create("HELPDIR")->SetValue(
        "", slash == std::string_view::npos ? std::string_view() : modulePath.substr(0, slash));
    version->Create(LcidText(library.lcid))->Create("linux64")->SetValue("", modulePath);
    CRegistryKey* interfaces = root.Create("Interface");
    // Each interface is pointed at the automation marshaler as its proxy and back at this type
    // library and version.
    for (const SInterfaceDescription* description : library.interfaces) {
        CRegistryKey* entry = interfaces->Create(FormatGuid(*description->iid).text);
        entry->SetValue("", Platform::Utf16ToUtf8String(description->name));
        entry->Create("ProxyStubClsid32")->SetValue("", FormatGuid(kAutomationMarshaler).text);
        CRegistryKey* typeLib = entry->Create("TypeLib");
        typeLib->SetValue("", libid);
        typeLib->SetValue("Version", VersionText(library));
    }
}

void UnregisterTypeLibrary(CRegistryKey& root, const STypeLibraryDescription& library)
{
    // Interface entries go first; a missing Interface key is skipped without failing.
    if (CRegistryKey* interfaces = root.Find("Interface"))
        for (const SInterfaceDescription* description : library.interfaces)
            interfaces->Delete(FormatGuid(*description->iid).text);
    CRegistryKey* typeLibs = root.Find("TypeLib");
    const std::string libid = FormatGuid(*library.libid).text;
    CRegistryKey* entry = typeLibs == nullptr ? nullptr : typeLibs->Find(libid);
    if (entry == nullptr)
        return;
    // Only this version is removed; the libid key itself goes only when no other version remains
    // under it.
    entry->Delete(VersionText(library));
    if (!entry->HasSubKeys())
        typeLibs->Delete(libid);
}

} // namespace

HRESULT RegisterServer(Platform::CRegistry& registry, std::string_view modulePath) noexcept
{
    const Platform::SGuidText appId = FormatGuid(APPID_Velmora);
    const Platform::SRegistrarVariable variables[2] = {{"APPID", appId.text},
                                                       {"MODULE", modulePath}};
    // Order: application script, then each class script in ClassTable order, then the type
    // libraries. The first failure stops the rest.
    HRESULT result = RunScript(kApplicationScript, variables, ERegistrarMode::rgRegister, registry);
    if (FAILED(result))
        return result;
    for (const CVelmoraModule::SClassEntry& entry : CVelmoraModule::ClassTable) {
        result = RunScript(entry.scriptResource, variables, ERegistrarMode::rgRegister, registry);
        if (FAILED(result))
            return result;
    }
    // The platform registers its own type library where it has one.
    result = Platform::RegisterModuleTypeLibrary();
    // S_FALSE means the platform has no type library of its own, so the entries are written here;
    // any other result, success or failure, is returned as it is.
    if (result != S_FALSE)
        return result;
    // The registry helpers may throw; this noexcept function reports that as E_OUTOFMEMORY.
    try {
        for (const STypeLibraryDescription* library : kTypeLibraries)
            RegisterTypeLibrary(registry.ClassesRoot(), *library, modulePath);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT UnregisterServer(Platform::CRegistry& registry) noexcept
{
    const Platform::SGuidText appId = FormatGuid(APPID_Velmora);
    // The module's path is not needed to remove entries.
    const Platform::SRegistrarVariable variables[2] = {{"APPID", appId.text}, {"MODULE", ""}};
    // Removal runs in the opposite order to registration: the class scripts first, then the type
    // libraries, and the application script last.
    for (const CVelmoraModule::SClassEntry& entry : CVelmoraModule::ClassTable) {
        const HRESULT result =
            RunScript(entry.scriptResource, variables, ERegistrarMode::rgUnregister, registry);
        if (FAILED(result))
            return result;
    }
    const HRESULT platform = Platform::UnregisterModuleTypeLibrary();
    if (FAILED(platform))
        return platform;
    // As in registration, the entries written here are removed only when the platform reports
    // S_FALSE.
    if (platform == S_FALSE) {
        try {
            for (const STypeLibraryDescription* library : kTypeLibraries)
                UnregisterTypeLibrary(registry.ClassesRoot(), *library);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    // The application entries go last, after every class entry has been removed.
    return RunScript(kApplicationScript, variables, ERegistrarMode::rgUnregister, registry);
}

extern "C" {

HRESULT DllRegisterServer()
{
    try {
        // The module's path is found from the address of this exported function; an empty path
        // fails with E_FAIL before any transaction begins.
        const std::string modulePath =
            Platform::LoadedModulePath(reinterpret_cast<const void*>(&DllRegisterServer));
        if (modulePath.empty())
            return E_FAIL;
        // Every write happens inside one transaction, which is committed even after a failure.
        Platform::CRegistryTransaction transaction;
        const HRESULT begun = transaction.Begin();
        if (FAILED(begun))
            return begun;
        const HRESULT registered = RegisterServer(transaction.Registry(), modulePath);
        // Entries written before a failure stay, as they would on the platform.
        const HRESULT committed = transaction.Commit();
        // A registration failure is reported ahead of the commit result; otherwise the commit
        // result decides.
        return FAILED(registered) ? registered : committed;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT DllUnregisterServer()
{
    try {
        Platform::CRegistryTransaction transaction;
        const HRESULT begun = transaction.Begin();
        if (FAILED(begun))
            return begun;
        const HRESULT unregistered = UnregisterServer(transaction.Registry());
        const HRESULT committed = transaction.Commit();
        // Same rule as registration: an unregistration failure wins over the commit result.
        return FAILED(unregistered) ? unregistered : committed;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // extern "C"

} // namespace Kestrav::Platform::Security::Crypto::Velmora
