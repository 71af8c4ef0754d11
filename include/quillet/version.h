// The cryptographic library's version and the banner that names it.
#pragma once

namespace Kestrav::Platform::Security::Crypto::Quillet {

// Four dot-separated numbers: major, minor, revision, build.
inline constexpr char kVersion[] = "1.1.1.7";
// What a program prints to say which cryptographic library it carries.
inline constexpr char kVersionBanner[] = "Quillet version: 1.1.1.7";

static_assert(sizeof kVersionBanner == sizeof "Quillet version: " - 1 + sizeof kVersion,
              "the banner names kVersion");

} // namespace Kestrav::Platform::Security::Crypto::Quillet
