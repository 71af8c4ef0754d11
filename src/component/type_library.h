// The type descriptions the library carries for its type libraries:
// VelmoraLib 1.0 (the three interfaces of the original classes) and
// VelmoraModernLib 1.0 (IPkcs10Checker2), with their members, DISPIDs,
// parameters and help strings. IDispatch and ITypeInfo are answered from
// them, and registration writes the type libraries' entries from them.
#pragma once

#include "velmora/interfaces.h"
#include "velmora/types.h"

#include <cstddef>
#include <span>

namespace Kestrav::Platform::Security::Crypto::Velmora {

enum class EMemberKind : uint8_t {
    mkMethod = DISPATCH_METHOD,
    mkPropertyGet = DISPATCH_PROPERTYGET,
    mkPropertyPut = DISPATCH_PROPERTYPUT,
};

// The automation type of a parameter or of a retval.
enum class EValueType : uint8_t {
    vtNone,        // no retval
    vtString,      // BSTR
    vtBool,        // VARIANT_BOOL
    vtLong,        // long
    vtDateInOut,   // [in, out] DATE*
    vtCheckResult, // EPkcs10CheckResult (a long in variants)
};

struct SParameterDescription {
    const OLECHAR* name; // null for the unnamed value of a property put
    EValueType type;
    bool optional; // [optional, defaultvalue(defaultBool)]
    VARIANT_BOOL defaultBool;
};

// One call's converted arguments and its retval, filled by the dispatcher.
struct SCallFrame {
    static constexpr std::size_t kMaxParameters = 12;
    struct SArgument {
        BSTR text = nullptr;
        VARIANT_BOOL flag = VARIANT_FALSE;
        LONG number = 0;
        DATE* date = nullptr;
    } arguments[kMaxParameters];
    BSTR retvalText = nullptr;
    VARIANT_BOOL retvalFlag = VARIANT_FALSE;
    LONG retvalNumber = 0;
    EPkcs10CheckResult retvalCheck = chkOK;
};

struct SMemberDescription {
    const OLECHAR* name;
    DISPID id;
    EMemberKind kind;
    std::span<const SParameterDescription> parameters; // without the retval
    EValueType retval;
    const OLECHAR* retvalName;
    const OLECHAR* helpString;
    // Calls the member through the vtable of instance (the interface).
    HRESULT (*call)(IDispatch* instance, SCallFrame& frame);
};

struct SInterfaceDescription {
    const OLECHAR* name;
    const IID* iid;
    const OLECHAR* helpString;
    std::span<const SMemberDescription> members;
};

// The interfaces, in the order of the type library.
extern const SInterfaceDescription PukAdminDescription;
extern const SInterfaceDescription Pkcs10CheckerDescription;
extern const SInterfaceDescription PukAdminHelperDescription;
// In VelmoraModernLib: the four members of IPkcs10Checker, then its own.
extern const SInterfaceDescription Pkcs10Checker2Description;

// The type library's identity.
struct STypeLibraryDescription {
    const GUID* libid;
    const char* name;
    const char* helpString;
    uint16_t majorVersion;
    uint16_t minorVersion;
    LCID lcid;
    std::span<const SInterfaceDescription* const> interfaces;
};
extern const STypeLibraryDescription VelmoraLibDescription;
extern const STypeLibraryDescription VelmoraModernLibDescription;

} // namespace Kestrav::Platform::Security::Crypto::Velmora
