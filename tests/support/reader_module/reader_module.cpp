// The test card-reader module: a PKCS#11 module that forwards to a software
// token module (SoftHSM2) and behaves like card readers with cards in them.
//
// - Only initialised tokens are shown, each as a slot with a card; the
//   control file can show all of them, some of them by label, or none.
// - A token's serial number can be shown as another text.
// - C_Initialize can answer CKR_CRYPTOKI_ALREADY_INITIALIZED.
// - Any entry point can be made to fail with a chosen result; a value can be
//   announced longer than it is, or read one byte shorter.
// - Data objects' CKA_VALUE can be set, as card modules allow: the backend
//   refuses it, so the object is replaced by a copy with the new value
//   behind the caller's handle.
// - Every call is written to the call log with a sequence number, the
//   calling thread and its arguments.
// - When the control file names another backend configuration, the backend
//   is finalised and initialised again on it, like readers whose cards were
//   all replaced: every session of the backend is gone.
//
// The control file is named by the environment variable
// VELMORA_TEST_READER_CONTROL and read again before every call; see
// docs/test-reader-module.md. All calls are serialised by one lock.
//
// It builds for Windows too (a DLL in front of SoftHSM2 built for Windows,
// for the tests under Wine); the backend is then loaded with LoadLibrary.
#include "reader_control.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Velmora;
using namespace Kestrav::Platform::Security::Crypto::Velmora::TestReader;

namespace {

// Process-wide state of the module. Every field is read and written only while lock is held, which
// each intercepted call takes through Call.
struct ReaderState {
    // Recursive, so a thread that already holds it can take it again without deadlocking.
    std::recursive_mutex lock;
    // The text last parsed. controlRead makes even an empty first text get parsed once, and
    // controlBroken remembers that this text failed, so the error is printed once per change.
    std::string controlText;
    bool controlRead = false;
    bool controlBroken = false;
    ReaderControl control;
    std::string activeConf; // backend configuration the backend was initialised on
    void* backendHandle = nullptr;
    std::string backendPath;
    CK_FUNCTION_LIST* backend = nullptr;
    bool initialised = false; // C_Initialize seen and not yet finalised
    // Caller's object handle to the handle of the copy that replaced it after a CKA_VALUE write.
    // It is cleared whenever the backend is initialised or finalised, since backend handles are
    // gone then.
    std::map<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE> aliases;
    // Counts every logged call, even with no log path, so numbers in a log started later still
    // show how many calls came before.
    unsigned long sequence = 0;

    // A reader unloaded while still initialised finalises its backend, so
    // that the next reader starts afresh. The backend library itself stays
    // loaded: what it uses may not survive being unloaded and loaded again.
    ~ReaderState()
    {
        // Only when C_Finalize was not seen, so a backend the caller already finalised is not
        // finalised twice.
        if (initialised && backend != nullptr)
            backend->C_Finalize(nullptr);
    }
};

// Built on first use and destroyed at process exit or library unload.
ReaderState& State()
{
    static ReaderState state;
    return state;
}

// Gives each thread a small number, 1, 2, 3..., in the order it first logs. This keeps logs
// comparable between runs.
int ThreadNumber()
{
    static std::atomic<int> next{1};
    thread_local int number = next++;
    return number;
}

// Two lowercase digits per byte: bytes 0a ff give "0aff". A null pointer gives "-", and zero
// length with a buffer gives "".
std::string Hex(const void* bytes, CK_ULONG length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    if (bytes == nullptr)
        return "-";
    auto p = static_cast<const unsigned char*>(bytes);
    for (CK_ULONG i = 0; i < length; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string Text(const void* bytes, CK_ULONG length)
{
    if (bytes == nullptr)
        return "-";
    return std::string(static_cast<const char*>(bytes), length);
}

// PKCS#11 text fields are fixed width and padded with blanks. Only trailing blanks are dropped, so
// "abc  " becomes "abc".
std::string Trimmed(const unsigned char* field, std::size_t length)
{
    std::string text(reinterpret_cast<const char*>(field), length);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Builds the argument part of a log line from a template. Class and certificate type print as a
// number only when the value is exactly one CK_ULONG, otherwise as its length. Flags such as
// CKA_TOKEN show as hex bytes, so CK_TRUE reads "01".
std::string Describe(const CK_ATTRIBUTE* tpl, CK_ULONG count)
{
    std::ostringstream out;
    for (CK_ULONG i = 0; tpl != nullptr && i < count; ++i) {
        const CK_ATTRIBUTE& a = tpl[i];
        switch (a.type) {
        case CKA_CLASS:
        case CKA_CERTIFICATE_TYPE:
            out << (a.type == CKA_CLASS ? " class=" : " ctype=");
            if (a.pValue != nullptr && a.ulValueLen == sizeof(CK_ULONG))
                out << *static_cast<const CK_ULONG*>(a.pValue);
            else
                out << "len" << a.ulValueLen;
            break;
        case CKA_APPLICATION: out << " application=" << Text(a.pValue, a.ulValueLen); break;
        case CKA_LABEL: out << " label=" << Text(a.pValue, a.ulValueLen); break;
        case CKA_VALUE: out << " value=" << Hex(a.pValue, a.ulValueLen); break;
        case CKA_TOKEN: out << " token=" << Hex(a.pValue, a.ulValueLen); break;
        case CKA_PRIVATE: out << " private=" << Hex(a.pValue, a.ulValueLen); break;
        default: out << " attr" << a.type << "=" << Hex(a.pValue, a.ulValueLen); break;
        }
    }
    return out.str();
}

void Log(ReaderState& s, const char* function, const std::string& args, CK_RV rv)
{
    // The sequence advances before the log-path check, as noted on the field.
    unsigned long number = ++s.sequence;
    if (s.control.logPath.empty())
        return;
    std::ofstream log(s.control.logPath, std::ios::app);
    // std::hex comes after the sequence and thread numbers, so only rv is written in hex.
    log << number << " thread=" << ThreadNumber() << " " << function << args << " rv=0x" << std::hex
        << rv << "\n";
}

#if defined(_WIN32)
void* OpenLibrary(const std::string& path)
{
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
}
CK_C_GetFunctionList FunctionListEntry(void* handle)
{
    return reinterpret_cast<CK_C_GetFunctionList>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), "C_GetFunctionList")));
}
void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
// Overwrites the process environment variable the SoftHSM2 backend reads its configuration path
// from. It takes effect at the backend's next C_Initialize.
void SetBackendConf(const std::string& path) { _putenv_s("SOFTHSM2_CONF", path.c_str()); }
#else
// RTLD_NOW resolves every symbol at load, so a broken backend fails here. RTLD_LOCAL keeps its
// symbols from other libraries loaded later.
void* OpenLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
CK_C_GetFunctionList FunctionListEntry(void* handle)
{
    return reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
}
void CloseLibrary(void* handle) { dlclose(handle); }
void SetBackendConf(const std::string& path) { setenv("SOFTHSM2_CONF", path.c_str(), 1); }
#endif

// Keeps the loaded backend while the control file names the same path. A different path loads the
// new library and points the module at its function list.
bool LoadBackend(ReaderState& s)
{
    if (s.backend != nullptr && s.backendPath == s.control.backend)
        return true;
    if (s.control.backend.empty())
        return false;
    void* handle = OpenLibrary(s.control.backend);
    if (handle == nullptr)
        return false;
    auto get = FunctionListEntry(handle);
    CK_FUNCTION_LIST* list = nullptr;
    // On any failure the library is closed and the state keeps the previous backend, so the caller
    // sees false without partial changes.
    if (get == nullptr || get(&list) != CKR_OK || list == nullptr) {
        CloseLibrary(handle);
        return false;
    }
    s.backendHandle = handle; // never closed, see ~ReaderState
    s.backendPath = s.control.backend;
    s.backend = list;
    return true;
}

CK_RV InitialiseBackend(ReaderState& s)
{
    if (!LoadBackend(s))
        return CKR_GENERAL_ERROR;
    // An empty backend-conf leaves SOFTHSM2_CONF as the environment already has it.
    if (!s.control.backendConf.empty())
        SetBackendConf(s.control.backendConf);
    CK_RV rv = s.backend->C_Initialize(nullptr);
    // CKR_CRYPTOKI_ALREADY_INITIALIZED from the backend counts as success, since the backend is
    // then usable.
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        return rv;
    s.activeConf = s.control.backendConf;
    // Object handles from before this initialisation no longer name anything, so stale aliases are
    // dropped.
    s.aliases.clear();
    return CKR_OK;
}

// Reads the control file again; a changed backend configuration replaces the
// backend's state. Returns false when the control file is malformed.
bool RefreshControl(ReaderState& s)
{
    // With the variable unset, or the file unreadable, the text is empty and parses to the default
    // settings.
    const char* path = std::getenv("VELMORA_TEST_READER_CONTROL");
    std::string text;
    if (path != nullptr) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        text = content.str();
    }
    // An unchanged file keeps the current settings object, so fault counters keep counting across
    // calls.
    if (s.controlRead && text == s.controlText)
        return !s.controlBroken;
    ReaderControl control;
#ifdef VELMORA_TEST_READER_BACKEND
    // A compiled-in default backend, which a backend line in the control file overrides.
    control.backend = VELMORA_TEST_READER_BACKEND;
#endif
    std::string error;
    s.controlRead = true;
    s.controlText = text;
    s.controlBroken = !ParseReaderControl(text, control, error);
    // A malformed file leaves the previous settings in place, but every call fails through
    // Call::Stop until the file changes again.
    if (s.controlBroken) {
        std::fprintf(stderr, "test reader module: control file: %s\n", error.c_str());
        return false;
    }
    s.control = control;
    // A changed configuration while initialised restarts the backend on it. If restarting fails,
    // the module counts as not initialised, so later calls get CKR_CRYPTOKI_NOT_INITIALIZED until
    // C_Initialize.
    if (s.initialised && s.control.backendConf != s.activeConf) {
        s.backend->C_Finalize(nullptr);
        if (InitialiseBackend(s) != CKR_OK)
            s.initialised = false;
    }
    return true;
}

// The fault of the given kind to inject into this call of function, if any.
Fault* TakeFault(ReaderState& s, const char* function, EFaultKind kind = EFaultKind::Fail)
{
    for (Fault& fault : s.control.faults) {
        if (fault.function != function || fault.kind != kind)
            continue;
        if (fault.seen++ < fault.skip)
            continue;
        if (fault.times >= 0 && fault.fired >= fault.times)
            continue;
        ++fault.fired;
        return &fault;
    }
    return nullptr;
}

// Follows the alias chain to its end. With 5→9 and 9→12, handle 5 resolves to 12. A handle without
// an alias is returned unchanged.
CK_OBJECT_HANDLE Resolve(ReaderState& s, CK_OBJECT_HANDLE handle)
{
    for (auto it = s.aliases.find(handle); it != s.aliases.end(); it = s.aliases.find(handle))
        handle = it->second;
    return handle;
}

struct TokenView {
    bool visible = false;
    std::string label;
};

// Fills info, or a scratch copy when info is null, from the backend. A token that cannot be read
// or is not initialised is never visible. A configured serial overwrites the serial field
// blank-padded and cut to the field's width, even for a token that stays hidden.
TokenView ViewToken(ReaderState& s, CK_SLOT_ID slot, CK_TOKEN_INFO* info)
{
    CK_TOKEN_INFO local{};
    CK_TOKEN_INFO& ti = info != nullptr ? *info : local;
    TokenView view;
    if (s.backend->C_GetTokenInfo(slot, &ti) != CKR_OK)
        return view;
    if ((ti.flags & CKF_TOKEN_INITIALIZED) == 0)
        return view;
    view.label = Trimmed(ti.label, sizeof ti.label);
    if (s.control.allCards) {
        view.visible = true;
    } else {
        for (const std::string& label : s.control.cardLabels)
            if (label == view.label)
                view.visible = true;
    }
    auto serial = s.control.serials.find(view.label);
    if (serial != s.control.serials.end()) {
        std::memset(ti.serialNumber, ' ', sizeof ti.serialNumber);
        std::memcpy(ti.serialNumber, serial->second.data(),
                    std::min(serial->second.size(), sizeof ti.serialNumber));
    }
    return view;
}

// Asks the backend for slots with a token present in two calls: the count, then the list. The list
// is shrunk if the second call reports fewer.
std::vector<CK_SLOT_ID> VisibleSlots(ReaderState& s)
{
    std::vector<CK_SLOT_ID> visible;
    CK_ULONG count = 0;
    if (s.backend->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK)
        return visible;
    std::vector<CK_SLOT_ID> all(count);
    if (count == 0 || s.backend->C_GetSlotList(CK_TRUE, all.data(), &count) != CKR_OK)
        return visible;
    all.resize(count);
    for (CK_SLOT_ID slot : all)
        if (ViewToken(s, slot, nullptr).visible)
            visible.push_back(slot);
    return visible;
}

// Common entry of every intercepted call: takes the lock, reads the control
// file, and answers injected faults and calls before C_Initialize.
class Call {
public:
    // guard_ is declared after function_, so it is constructed, and the lock taken, once function_
    // is set.
    explicit Call(const char* function) : function_(function), guard_(State().lock) { }
    ReaderState& state() { return State(); }
    // Returns true when the call must end now with *rv (already logged).
    bool Stop(CK_RV* rv, const std::string& args, bool needsInit = true)
    {
        // The checks run in order: control file, then fail fault, then initialisation. An injected
        // fault therefore answers even before C_Initialize, and a malformed control file overrides
        // everything with CKR_GENERAL_ERROR.
        ReaderState& s = State();
        if (!RefreshControl(s)) {
            *rv = CKR_GENERAL_ERROR;
        } else if (Fault* fault = TakeFault(s, function_); fault != nullptr) {
            *rv = fault->rv;
            // Injected results are marked in the log, to tell them from real backend answers.
            Log(s, function_, args + " injected", *rv);
            return true;
        } else if (needsInit && !s.initialised) {
            *rv = CKR_CRYPTOKI_NOT_INITIALIZED;
        } else {
            return false;
        }
        Log(s, function_, args, *rv);
        return true;
    }
    CK_RV Done(const std::string& args, CK_RV rv)
    {
        // Logs the arguments as finally built, including values learned from the backend, and
        // passes rv through unchanged.
        Log(State(), function_, args, rv);
        return rv;
    }

private:
    const char* function_;
    std::lock_guard<std::recursive_mutex> guard_;
};

// Exceptions such as allocation failures while building log strings become CKR_GENERAL_ERROR
// instead of crossing the C interface. Unwinding releases the lock held by the Call inside body.
template <typename F>
CK_RV Guarded(F body) noexcept
{
    try {
        return body();
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

// The one function list handed to every caller. It is built on the first successful
// C_GetFunctionList.
CK_FUNCTION_LIST g_list{};

// Replaces a data object by a copy carrying the attributes of tpl.
CK_RV ReplaceDataObject(ReaderState& s, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE caller,
                        CK_OBJECT_HANDLE object, CK_ATTRIBUTE* tpl, CK_ULONG count)
{
    // Attributes the backend refuses to report are left out of the copy. A value readable by size
    // but not by content fails the replacement with CKR_DEVICE_ERROR.
    const CK_ATTRIBUTE_TYPE kept[] = {CKA_CLASS, CKA_TOKEN,     CKA_PRIVATE, CKA_APPLICATION,
                                      CKA_LABEL, CKA_OBJECT_ID, CKA_VALUE};
    std::vector<std::vector<unsigned char>> values;
    std::vector<CK_ATTRIBUTE> copy;
    for (CK_ATTRIBUTE_TYPE type : kept) {
        CK_ATTRIBUTE a{type, nullptr, 0};
        if (s.backend->C_GetAttributeValue(session, object, &a, 1) != CKR_OK)
            continue;
        // Each value gets its own vector. When values grows, moved inner vectors keep their
        // buffers, so pValue pointers already in copy stay valid.
        values.emplace_back(a.ulValueLen);
        a.pValue = values.back().data();
        if (s.backend->C_GetAttributeValue(session, object, &a, 1) != CKR_OK)
            return CKR_DEVICE_ERROR;
        copy.push_back(a);
    }
    // Attributes in tpl replace copied ones of the same type, and any others are added. The copy
    // points into the caller's template, which lives for this call.
    for (CK_ULONG i = 0; i < count; ++i) {
        bool replaced = false;
        for (CK_ATTRIBUTE& a : copy)
            if (a.type == tpl[i].type) {
                a = tpl[i];
                replaced = true;
            }
        if (!replaced)
            copy.push_back(tpl[i]);
    }
    // The copy is created before the original is destroyed, so a failed create leaves the original
    // untouched.
    CK_OBJECT_HANDLE fresh = 0;
    CK_RV rv =
        s.backend->C_CreateObject(session, copy.data(), static_cast<CK_ULONG>(copy.size()), &fresh);
    if (rv != CKR_OK)
        return rv;
    rv = s.backend->C_DestroyObject(session, object);
    if (rv != CKR_OK) {
        // When the original cannot be destroyed, the copy is removed again, so the token keeps
        // only the original.
        s.backend->C_DestroyObject(session, fresh);
        return rv;
    }
    // Both the resolved handle and the caller's handle now lead to the copy. This keeps chains
    // short and lets the caller go on using its first handle.
    s.aliases[object] = fresh;
    if (caller != object)
        s.aliases[caller] = fresh;
    return CKR_OK;
}

// True only when the template writes CKA_VALUE and the object's class reads as CKO_DATA. Failing
// to read the class gives false, so the write goes to the backend unchanged.
bool IsDataValue(ReaderState& s, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                 const CK_ATTRIBUTE* tpl, CK_ULONG count)
{
    bool value = false;
    for (CK_ULONG i = 0; tpl != nullptr && i < count; ++i)
        value = value || tpl[i].type == CKA_VALUE;
    if (!value)
        return false;
    CK_OBJECT_CLASS cls = 0;
    CK_ATTRIBUTE a{CKA_CLASS, &cls, sizeof cls};
    return s.backend->C_GetAttributeValue(session, object, &a, 1) == CKR_OK && cls == CKO_DATA;
}

// Formats " name=value" with the value in decimal.
std::string Arg(const char* name, unsigned long value)
{
    return std::string(" ") + name + "=" + std::to_string(value);
}

} // namespace

extern "C" {

// The caller's arguments are only logged. The backend is always initialised with null arguments.
static CK_RV R_Initialize(CK_VOID_PTR args)
{
    return Guarded([&] {
        Call call("C_Initialize");
        CK_RV rv;
        const std::string logged = args == nullptr ? " args=null" : " args=set";
        // needsInit is false here, as this is the call that initialises.
        if (call.Stop(&rv, logged, false))
            return rv;
        ReaderState& s = call.state();
        // A second C_Initialize answers CKR_CRYPTOKI_ALREADY_INITIALIZED without touching the
        // backend.
        if (s.initialised)
            return call.Done(logged, CKR_CRYPTOKI_ALREADY_INITIALIZED);
        rv = InitialiseBackend(s);
        if (rv != CKR_OK)
            return call.Done(logged, rv);
        s.initialised = true;
        // With initialize already set, the backend is set up and the module counts as initialised,
        // yet the caller is told it already was.
        return call.Done(logged,
                         s.control.initializeAlready ? CKR_CRYPTOKI_ALREADY_INITIALIZED : CKR_OK);
    });
}

static CK_RV R_Finalize(CK_VOID_PTR reserved)
{
    return Guarded([&] {
        Call call("C_Finalize");
        CK_RV rv;
        const std::string logged = reserved == nullptr ? " args=null" : " args=set";
        if (call.Stop(&rv, logged))
            return rv;
        ReaderState& s = call.state();
        rv = s.backend->C_Finalize(reserved);
        // The module counts as finalised whatever the backend answered.
        s.initialised = false;
        s.aliases.clear();
        return call.Done(logged, rv);
    });
}

// Lists only visible slots, whatever present asks. The standard two-call protocol applies: with
// two visible slots and *count 1, *count becomes 2 and CKR_BUFFER_TOO_SMALL is returned.
static CK_RV R_GetSlotList(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    return Guarded([&] {
        Call call("C_GetSlotList");
        CK_RV rv;
        std::string args =
            Arg("present", present) + (list == nullptr ? " list=null" : " list=buffer");
        if (call.Stop(&rv, args))
            return rv;
        if (count == nullptr)
            return call.Done(args, CKR_ARGUMENTS_BAD);
        std::vector<CK_SLOT_ID> slots = VisibleSlots(call.state());
        // At most as many as the backend listed in a CK_ULONG.
        const auto visible = static_cast<CK_ULONG>(slots.size());
        args += Arg("count", visible);
        if (list == nullptr) {
            *count = visible;
            return call.Done(args, CKR_OK);
        }
        if (*count < visible) {
            *count = visible;
            return call.Done(args, CKR_BUFFER_TOO_SMALL);
        }
        for (CK_ULONG i = 0; i < visible; ++i)
            list[i] = slots[i];
        *count = visible;
        return call.Done(args, CKR_OK);
    });
}

// Recomputes the visible slots on each call, so a changed cards line takes effect at once.
static bool Visible(ReaderState& s, CK_SLOT_ID slot)
{
    for (CK_SLOT_ID id : VisibleSlots(s))
        if (id == slot)
            return true;
    return false;
}

static CK_RV R_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info)
{
    return Guarded([&] {
        Call call("C_GetSlotInfo");
        CK_RV rv;
        std::string args = Arg("slot", slot);
        if (call.Stop(&rv, args))
            return rv;
        ReaderState& s = call.state();
        if (!Visible(s, slot))
            return call.Done(args, CKR_SLOT_ID_INVALID);
        return call.Done(args, s.backend->C_GetSlotInfo(slot, info));
    });
}

// The backend writes into a local copy, so a hidden token leaves the caller's info untouched.
static CK_RV R_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info)
{
    return Guarded([&] {
        Call call("C_GetTokenInfo");
        CK_RV rv;
        std::string args = Arg("slot", slot);
        if (call.Stop(&rv, args))
            return rv;
        ReaderState& s = call.state();
        if (info == nullptr)
            return call.Done(args, CKR_ARGUMENTS_BAD);
        CK_TOKEN_INFO local{};
        if (!ViewToken(s, slot, &local).visible)
            return call.Done(args, CKR_SLOT_ID_INVALID);
        *info = local;
        // The serial is logged as shown to the caller, after any substitution.
        return call.Done(args + " serial=" + Text(local.serialNumber, 16), CKR_OK);
    });
}

static CK_RV R_InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength,
                         CK_UTF8CHAR_PTR label)
{
    return Guarded([&] {
        Call call("C_InitToken");
        CK_RV rv;
        std::string args = Arg("slot", slot);
        if (call.Stop(&rv, args))
            return rv;
        // Not limited to visible slots: uninitialised tokens are never visible, and this is what
        // initialises them.
        return call.Done(args, call.state().backend->C_InitToken(slot, pin, pinLength, label));
    });
}

static CK_RV R_InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    return Guarded([&] {
        Call call("C_InitPIN");
        CK_RV rv;
        // The PIN is logged as hex, so tests can check exactly which bytes were passed.
        std::string args = Arg("session", session) + " pin=" + Hex(pin, length);
        if (call.Stop(&rv, args))
            return rv;
        return call.Done(args, call.state().backend->C_InitPIN(session, pin, length));
    });
}

static CK_RV R_SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength,
                      CK_UTF8CHAR_PTR newPin, CK_ULONG newLength)
{
    return Guarded([&] {
        Call call("C_SetPIN");
        CK_RV rv;
        std::string args = Arg("session", session) + " old=" + Hex(oldPin, oldLength) +
            " new=" + Hex(newPin, newLength);
        if (call.Stop(&rv, args))
            return rv;
        return call.Done(
            args, call.state().backend->C_SetPIN(session, oldPin, oldLength, newPin, newLength));
    });
}

static CK_RV R_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR application,
                           CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session)
{
    return Guarded([&] {
        Call call("C_OpenSession");
        CK_RV rv;
        std::string args = Arg("slot", slot) + Arg("flags", flags);
        if (call.Stop(&rv, args))
            return rv;
        ReaderState& s = call.state();
        // Only visible slots accept sessions; a hidden token answers CKR_SLOT_ID_INVALID.
        if (!Visible(s, slot))
            return call.Done(args, CKR_SLOT_ID_INVALID);
        rv = s.backend->C_OpenSession(slot, flags, application, notify, session);
        if (rv == CKR_OK)
            args += Arg("session", *session);
        return call.Done(args, rv);
    });
}

static CK_RV R_CloseSession(CK_SESSION_HANDLE session)
{
    return Guarded([&] {
        Call call("C_CloseSession");
        CK_RV rv;
        std::string args = Arg("session", session);
        if (call.Stop(&rv, args))
            return rv;
        return call.Done(args, call.state().backend->C_CloseSession(session));
    });
}

static CK_RV R_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                     CK_ULONG length)
{
    return Guarded([&] {
        Call call("C_Login");
        CK_RV rv;
        std::string args = Arg("session", session) + Arg("user", user) + " pin=" + Hex(pin, length);
        if (call.Stop(&rv, args))
            return rv;
        return call.Done(args, call.state().backend->C_Login(session, user, pin, length));
    });
}

static CK_RV R_Logout(CK_SESSION_HANDLE session)
{
    return Guarded([&] {
        Call call("C_Logout");
        CK_RV rv;
        std::string args = Arg("session", session);
        if (call.Stop(&rv, args))
            return rv;
        return call.Done(args, call.state().backend->C_Logout(session));
    });
}

static CK_RV R_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR tpl, CK_ULONG count,
                            CK_OBJECT_HANDLE_PTR object)
{
    return Guarded([&] {
        Call call("C_CreateObject");
        CK_RV rv;
        std::string args = Arg("session", session) + Describe(tpl, count);
        if (call.Stop(&rv, args))
            return rv;
        rv = call.state().backend->C_CreateObject(session, tpl, count, object);
        if (rv == CKR_OK)
            args += Arg("handle", *object);
        return call.Done(args, rv);
    });
}

static CK_RV R_DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object)
{
    return Guarded([&] {
        Call call("C_DestroyObject");
        CK_RV rv;
        std::string args = Arg("session", session) + Arg("handle", object);
        if (call.Stop(&rv, args))
            return rv;
        ReaderState& s = call.state();
        // An object replaced by ReplaceDataObject is destroyed under its current handle. The alias
        // entry stays until the next initialise or finalise.
        return call.Done(args, s.backend->C_DestroyObject(session, Resolve(s, object)));
    });
}

static CK_RV R_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                 CK_ATTRIBUTE_PTR tpl, CK_ULONG count)
{
    return Guarded([&] {
        Call call("C_GetAttributeValue");
        CK_RV rv;
        // Whether this is a read or a size query is judged by the first attribute alone.
        bool buffer = tpl != nullptr && count > 0 && tpl[0].pValue != nullptr;
        std::string args =
            Arg("session", session) + Arg("handle", object) + (buffer ? " buffer" : " query");
        ReaderState& s = call.state();
        // A shrink fault only counts calls that receive a value, an inflate
        // fault only size queries.
        if (call.Stop(&rv, args))
            return rv;
        // Taken only after Stop lets the call through, so a shrink or inflate fault counts only
        // calls that reach the backend.
        Fault* shrink = buffer ? TakeFault(s, "C_GetAttributeValue", EFaultKind::Shrink) : nullptr;
        Fault* inflate = !buffer && tpl != nullptr && count > 0
            ? TakeFault(s, "C_GetAttributeValue", EFaultKind::Inflate)
            : nullptr;
        rv = s.backend->C_GetAttributeValue(session, Resolve(s, object), tpl, count);
        if (rv == CKR_OK && shrink != nullptr && tpl[0].ulValueLen > 0) {
            // Only the first attribute is shortened: a 20-byte value reports 19. The bytes written
            // stay unchanged.
            --tpl[0].ulValueLen;
            args += " shrunk";
        }
        // A caller that believes the announced length reads with a buffer
        // that large, and the backend writes only the real value into it.
        if (rv == CKR_OK && inflate != nullptr) {
            // For example, a real length of 20 with len=64 reports 64.
            tpl[0].ulValueLen = inflate->length;
            args += " inflated";
        }
        if (tpl != nullptr && count > 0)
            args += Arg("len", tpl[0].ulValueLen);
        return call.Done(args, rv);
    });
}

static CK_RV R_SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                 CK_ATTRIBUTE_PTR tpl, CK_ULONG count)
{
    return Guarded([&] {
        Call call("C_SetAttributeValue");
        CK_RV rv;
        std::string args = Arg("session", session) + Arg("handle", object) + Describe(tpl, count);
        if (call.Stop(&rv, args))
            return rv;
        ReaderState& s = call.state();
        // Resolving first means a value written twice replaces the latest copy, not the long-gone
        // original.
        CK_OBJECT_HANDLE target = Resolve(s, object);
        if (s.control.writableData && IsDataValue(s, session, target, tpl, count))
            return call.Done(args + " replaced",
                             ReplaceDataObject(s, session, object, target, tpl, count));
        return call.Done(args, s.backend->C_SetAttributeValue(session, target, tpl, count));
    });
}

static CK_RV R_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR tpl, CK_ULONG count)
{
    return Guarded([&] {
        Call call("C_FindObjectsInit");
        CK_RV rv;
        std::string args = Arg("session", session) + Describe(tpl, count);
        if (call.Stop(&rv, args))
            return rv;
        // Searches see backend handles, so a replaced object is found under its copy's handle, not
        // the caller's first one.
        return call.Done(args, call.state().backend->C_FindObjectsInit(session, tpl, count));
    });
}

static CK_RV R_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max,
                           CK_ULONG_PTR count)
{
    return Guarded([&] {
        Call call("C_FindObjects");
        CK_RV rv;
        std::string args = Arg("session", session) + Arg("max", max);
        if (call.Stop(&rv, args))
            return rv;
        rv = call.state().backend->C_FindObjects(session, objects, max, count);
        if (rv == CKR_OK && count != nullptr) {
            args += Arg("count", *count);
            // Only the first handle found is logged.
            if (*count > 0)
                args += Arg("handle", objects[0]);
        }
        return call.Done(args, rv);
    });
}

static CK_RV R_FindObjectsFinal(CK_SESSION_HANDLE session)
{
    return Guarded([&] {
        Call call("C_FindObjectsFinal");
        CK_RV rv;
        std::string args = Arg("session", session);
        if (call.Stop(&rv, args))
            return rv;
        return call.Done(args, call.state().backend->C_FindObjectsFinal(session));
    });
}

#if defined(_WIN32)
#define VELMORA_READER_EXPORT __declspec(dllexport)
#else
#define VELMORA_READER_EXPORT __attribute__((visibility("default")))
#endif

// The exported entry point. It runs under the same control and fault checks as the others, but
// needs no initialisation, and it fails with CKR_GENERAL_ERROR when no backend can be loaded.
VELMORA_READER_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR out)
{
    return Guarded([&] {
        Call call("C_GetFunctionList");
        CK_RV rv;
        if (call.Stop(&rv, "", false))
            return rv;
        ReaderState& s = call.state();
        if (out == nullptr)
            return call.Done("", CKR_ARGUMENTS_BAD);
        if (!LoadBackend(s))
            return call.Done(" no backend", CKR_GENERAL_ERROR);
        *out = &g_list;
        // A set C_GetFunctionList marks the list as built. Later calls return it unchanged, still
        // pointing at the backend that was loaded when it was first built.
        if (g_list.C_GetFunctionList != nullptr)
            return call.Done("", CKR_OK);
        // Entry points without a reason to intercept go straight to the backend.
        g_list = *s.backend;
        // The list always announces version 2.20, whatever the backend reports.
        g_list.version = {2, 20};
        g_list.C_Initialize = R_Initialize;
        g_list.C_Finalize = R_Finalize;
        g_list.C_GetFunctionList = C_GetFunctionList;
        g_list.C_GetSlotList = R_GetSlotList;
        g_list.C_GetSlotInfo = R_GetSlotInfo;
        g_list.C_GetTokenInfo = R_GetTokenInfo;
        g_list.C_InitToken = R_InitToken;
        g_list.C_InitPIN = R_InitPIN;
        g_list.C_SetPIN = R_SetPIN;
        g_list.C_OpenSession = R_OpenSession;
        g_list.C_CloseSession = R_CloseSession;
        g_list.C_Login = R_Login;
        g_list.C_Logout = R_Logout;
        g_list.C_CreateObject = R_CreateObject;
        g_list.C_DestroyObject = R_DestroyObject;
        g_list.C_GetAttributeValue = R_GetAttributeValue;
        g_list.C_SetAttributeValue = R_SetAttributeValue;
        g_list.C_FindObjectsInit = R_FindObjectsInit;
        g_list.C_FindObjects = R_FindObjects;
        g_list.C_FindObjectsFinal = R_FindObjectsFinal;
        return call.Done("", CKR_OK);
    });
}

} // extern "C"
