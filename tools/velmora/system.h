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

} // namespace velmora_cli
