// The command's system interface on Windows: see system.h.
#include "system.h"

#include "com.h"

#include <cstdlib>
#include <cstring>

namespace velmora_cli {

namespace {

std::string SystemMessage(DWORD code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // The system buffer is copied and then released, and trailing line breaks and spaces of the
    // message text are trimmed.
    std::string out = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    // Codes with no system text still give a message, such as "error 126".
    return out.empty() ? "error " + std::to_string(code) : out;
}

} // namespace

// The module is loaded only to learn why attaching failed: a load error comes back in the system's
// words; otherwise the C_GetFunctionList export tells a library that is not a PKCS#11 module from
// one that refused initialisation.
std::string LoaderProblem(const std::string& module)
{
    const std::basic_string<vm::OLECHAR> wide = ToUtf16(module);
    HMODULE handle = LoadLibraryExW(wide.c_str(), nullptr, 0);
    if (handle == nullptr)
        return "the loader says: " + SystemMessage(GetLastError());
    std::string problem = GetProcAddress(handle, "C_GetFunctionList") == nullptr
        ? "the library loads but has no C_GetFunctionList export: it is not a PKCS#11 module"
        : "the library loads and exports C_GetFunctionList; the module refused "
          "C_GetFunctionList or C_Initialize";
    FreeLibrary(handle);
    return problem;
}

int LocalOffsetMinutesNow()
{
    TIME_ZONE_INFORMATION zone{};
    // Bias is UTC minus local time in minutes, so it is negated. Under daylight time with Bias -60
    // and DaylightBias -60, the result is 120. TIME_ZONE_ID_UNKNOWN uses Bias alone.
    const DWORD which = GetTimeZoneInformation(&zone);
    LONG bias = zone.Bias;
    if (which == TIME_ZONE_ID_DAYLIGHT)
        bias += zone.DaylightBias;
    else if (which == TIME_ZONE_ID_STANDARD)
        bias += zone.StandardBias;
    else if (which == TIME_ZONE_ID_INVALID)
        return 0;
    return static_cast<int>(-bias) % (24 * 60);
}

std::time_t UtcInstant(std::tm& fields) { return ::_mkgmtime(&fields); }

bool UtcFields(std::time_t instant, std::tm& fields) { return ::gmtime_s(&fields, &instant) == 0; }

void SetEnvironment(const char* name, const char* value) { ::_putenv_s(name, value); }

// The objects come from the registered server, as any host makes them.
void CreateObject(const vm::CLSID& clsid, const vm::IID& iid, void** object)
{
    // The static makes CoInitializeEx run once per process. Its result is remembered, so a failed
    // initialisation is thrown again on every later call.
    static const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(initialised)) {
        Failure f;
        f.hr = initialised;
        f.description = "the automation runtime could not be initialised";
        throw CallFailed("initialising the automation runtime", f, true);
    }
    // CLSCTX_INPROC_SERVER loads the registered server into this process instead of asking for an
    // out-of-process one.
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
    if (FAILED(hr)) {
        throw CallFailed("creating an object of " + FormatGuid(clsid), TakeFailure(hr), true);
    }
}

// The server is velmora.dll beside the command, loaded by its full path:
// the names DllRegisterServer and DllUnregisterServer also resolve to the
// system's own servers (oleaut32 exports both), so they are never linked.
SRegistration RunLibraryRegistration(bool doRegister)
{
    SRegistration result;
    std::wstring path(MAX_PATH, L'\0');
    // GetModuleFileNameW truncates and returns the full buffer size when the path does not fit, so
    // the buffer doubles until the length is below the size.
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            result.problem = "the command's own path is unknown: " + SystemMessage(GetLastError());
            return result;
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    // Only the folder, with its trailing separator, is kept; without any separator the name alone
    // remains.
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    path += L"velmora.dll";
    // LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's dependencies resolve from its own folder too.
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        result.problem =
            "velmora.dll beside the command does not load: " + SystemMessage(GetLastError());
        return result;
    }
    const char* name = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
    using Entry = HRESULT(STDAPICALLTYPE*)();
    const auto entry =
        reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    if (entry == nullptr)
        result.problem = std::string("velmora.dll has no ") + name;
    else
        result.hr = entry();
    // The library is released only after the entry point has returned.
    FreeLibrary(library);
    return result;
}

} // namespace velmora_cli
