// What the command needs from the system beyond the library: the loader's
// view of a module, the clock's time zone, the environment. posix/ and
// win32/ hold the two implementations (object creation too: com.h's
// CreateObject).
#pragma once

#include <ctime>
#include <string>

namespace velmora_cli {

// Why a module could not be attached, in the loader's words.
std::string LoaderProblem(const std::string& module);

// The local time zone's offset from UTC in force now, in minutes.
int LocalOffsetMinutesNow();
// The instant of broken-down UTC fields (timegm), and back (gmtime). The
// second is false when the instant has no fields.
std::time_t UtcInstant(std::tm& fields);
bool UtcFields(std::time_t instant, std::tm& fields);

// Sets an environment variable of the process.
void SetEnvironment(const char* name, const char* value);

// Runs the library's DllRegisterServer (doRegister) or DllUnregisterServer:
// on POSIX systems those of the library the command links; on Windows those
// of velmora.dll in the command's own folder. A library that cannot be
// loaded, or lacks the entry point, gives a failure naming it.
struct SRegistration {
    long hr = 0;         // the entry point's result
    std::string problem; // why it could not be called; empty when it ran
};
SRegistration RunLibraryRegistration(bool doRegister);

} // namespace velmora_cli
