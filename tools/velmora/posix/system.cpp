// The command's system interface on POSIX systems: see system.h.
#include "system.h"

#include "com.h"

#include <dlfcn.h>

#include <cstdlib>

namespace velmora_cli {

std::string LoaderProblem(const std::string& module)
{
    ::dlerror();
    // The dlerror call just above clears any old message, so the text read below belongs to this
    // dlopen. RTLD_NOW resolves every symbol now, so unresolved symbols show up here as a load
    // failure.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        return std::string("the loader says: ") + (text ? text : "the library does not load");
    }
    // When the library loads and exports C_GetFunctionList, the failure lies in the module's own
    // calls rather than in loading.
    std::string problem = ::dlsym(handle, "C_GetFunctionList") == nullptr
        ? "the library loads but has no C_GetFunctionList export: it is not a PKCS#11 module"
        : "the library loads and exports C_GetFunctionList; the module refused "
          "C_GetFunctionList or C_Initialize";
    ::dlclose(handle);
    return problem;
}

int LocalOffsetMinutesNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr)
        return 0;
    // tm_gmtoff is seconds east of UTC: 7200 gives 120 and -18000 gives -300. The result is 0 when
    // local time cannot be found.
    return static_cast<int>(local.tm_gmtoff / 60) % (24 * 60);
}

// timegm reads the fields as UTC, where mktime would read them as local time.
std::time_t UtcInstant(std::tm& fields) { return ::timegm(&fields); }

bool UtcFields(std::time_t instant, std::tm& fields)
{
    return ::gmtime_r(&instant, &fields) != nullptr;
}

// The last argument, 1, replaces any VELMORA_REGISTRY value already set.
void SetEnvironment(const char* name, const char* value) { ::setenv(name, value, 1); }

// The library is linked: its class factories are asked directly.
void CreateObject(const vm::CLSID& clsid, const vm::IID& iid, void** object)
{
    ComPtr<vm::IClassFactory> factory;
    // The library is linked in, so its factory is requested directly, with no loading step.
    vm::HRESULT hr = vm::DllGetClassObject(clsid, vm::IID_IClassFactory, factory.OutVoid());
    if (FAILED(hr)) {
        throw CallFailed("getting the class factory of " + FormatGuid(clsid), TakeFailure(hr),
                         true);
    }
    hr = factory->CreateInstance(nullptr, iid, object);
    if (FAILED(hr)) {
        throw CallFailed("creating an object of " + FormatGuid(clsid), TakeFailure(hr), true);
    }
}

SRegistration RunLibraryRegistration(bool doRegister)
{
    SRegistration result;
    result.hr = doRegister ? vm::DllRegisterServer() : vm::DllUnregisterServer();
    return result;
}

} // namespace velmora_cli
