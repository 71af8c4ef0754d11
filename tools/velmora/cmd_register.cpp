// Registration: register and unregister (DllRegisterServer,
// DllUnregisterServer). The library keeps its registry in a file, so a
// registration made once is seen by later processes.
#include "com.h"
#include "command.h"
#include "system.h"

namespace velmora_cli {

namespace {

int RunRegistration(const ParsedArgs& args, Output& out, bool doRegister)
{
    // Neither command takes positional words.
    if (!args.Positional().empty())
        throw UsageError("unexpected word: " + args.Positional()[0]);
    ClearErrorRecord();
    // Cleared before running, so a record taken from a failure belongs to the registration call.
    const SRegistration ran = RunLibraryRegistration(doRegister);
    // A non-empty problem means there is no usable HRESULT. It is reported as E_FAIL, with the
    // problem text as the description.
    if (!ran.problem.empty()) {
        Failure f;
        f.hr = E_FAIL;
        f.description = ran.problem;
        throw CallFailed(doRegister ? "registering" : "unregistering", f, true);
    }
    // Otherwise the entry point's own result decides: a failing HRESULT throws, naming
    // DllRegisterServer or DllUnregisterServer.
    Check(static_cast<vm::HRESULT>(ran.hr),
          doRegister ? "DllRegisterServer" : "DllUnregisterServer");
    // The ProgID is read back from the registry after registering. When it comes back empty, the
    // note uses the versioned ProgID written out instead.
    const std::string progId = ProgIdOf(vm::CLSID_PukAdminHelper);
    out.Field("registered", "classes registered", doRegister ? "yes" : "no",
              Json::Bool(doRegister));
    if (doRegister) {
        out.Note("Velmora.PukAdmin, Velmora.Pkcs10Checker, Velmora.Pkcs10Checker2 and "
                 "Velmora.PukAdminHelper are registered;");
        out.Note("error records now carry their source (e.g. " +
                 (progId.empty() ? std::string("Velmora.PukAdminHelper.1") : progId) + ").");
    }
    return kExitOk;
}

// These two wrappers only fix doRegister, so both commands share one path and one way of reporting
// failures.
int RunRegister(const ParsedArgs& args, Output& out) { return RunRegistration(args, out, true); }
int RunUnregister(const ParsedArgs& args, Output& out) { return RunRegistration(args, out, false); }

} // namespace

const Command kRegister = {
    "register",
    "register the classes, their ProgIDs and the type libraries",
    "Usage: velmora register [--json]\n"
    "\n"
    "Runs DllRegisterServer of the library this command uses: writes the application,\n"
    "the four classes with their ProgIDs and the type libraries (VelmoraLib, and\n"
    "VelmoraModernLib for Pkcs10Checker2) to the registry, so that hosts can create\n"
    "objects by ProgID and error records name their source. On Windows the library\n"
    "is velmora.dll in the command's own folder.\n",
    {},
    false,
    RunRegister,
};

const Command kUnregister = {
    "unregister",
    "remove the registration again",
    "Usage: velmora unregister [--json]\n"
    "\n"
    "Runs DllUnregisterServer: removes the class entries and the type libraries.\n",
    {},
    false,
    RunUnregister,
};

} // namespace velmora_cli
