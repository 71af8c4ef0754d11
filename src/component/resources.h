// The resources compiled into the library: the registration scripts
// (resources/*.rgs, embedded at build time by CMakeLists.txt), the project
// name and the version record.
#pragma once

#include <string_view>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Resource numbers.
inline constexpr int kTypeLibraryResource = 1;       // the type description (type_library.h)
inline constexpr int kModernTypeLibraryResource = 2; // VelmoraModernLib's
inline constexpr int kProjectNameResource = 100;     // string: "Velmora"
inline constexpr int kApplicationScript = 101;
inline constexpr int kPukAdminScript = 102;
inline constexpr int kPkcs10CheckerScript = 103;
inline constexpr int kPukAdminHelperScript = 104;
inline constexpr int kPkcs10Checker2Script = 105;

inline constexpr std::string_view kProjectName = "Velmora";
inline constexpr std::string_view kFileVersion = "1.1.0.3";
inline constexpr std::string_view kProductVersion = "1.1.0.3";
inline constexpr std::string_view kFileDescription = "Cryptographic library";

// The text of a registration script; empty for an unknown number.
std::string_view RegistrationScript(int resource) noexcept;

} // namespace Kestrav::Platform::Security::Crypto::Velmora
