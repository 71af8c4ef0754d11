// PukAdmin against a hostile card module (hostile_module.cpp): the module's
// card and every answer it gives come from the input, and a fresh PukAdmin
// loads it by path through DefaultCryptoLibrary and runs the operations the
// input lists: OpenSession, SwitchPuk, ChangePuk, UnblockCard, the
// properties (base64Cert, Serial, PukRepaired, SessionOpen), CloseSession.
//
// Input: the operations with a two-byte length (an operation byte, then its
// strings each with a one-byte length), then the module's script (see
// HostileModuleScript).
//
// Properties: no crash, no read beyond what the module wrote; every failure
// other than E_POINTER and E_OUTOFMEMORY leaves an error record; getters
// write nothing on failure (base64Cert a null string); base64Cert is Base64; the module sees no
// C_Logout without a successful C_Login and no login left open after an
// operation.
#include "component/boundary_text.h"
#include "fuzz_support.h"

#include <dlfcn.h>

using namespace VelmoraFuzz;

namespace {

using ScriptFunction = void (*)(const uint8_t*, size_t);
using QueryFunction = int (*)();

ScriptFunction script = nullptr;
QueryFunction violations = nullptr;
QueryFunction loggedIn = nullptr;

enum EOperation : uint8_t {
    opOpenSession,
    opSwitchPuk,
    opChangePuk,
    opUnblockCard,
    opBase64Cert,
    opSerial,
    opPukRepaired,
    opSessionOpen,
    opCloseSession,
    opSetLibrary,
    opCount
};

void CheckFailure(HRESULT hr, const char* what)
{
    if (SUCCEEDED(hr))
        return;
    if (hr != E_POINTER && hr != E_OUTOFMEMORY) {
        IErrorInfo* record = nullptr;
        Check(GetErrorInfo(0, &record) == S_OK && record != nullptr, what);
        record->Release();
    }
}

template <class T>
void CheckGetter(HRESULT hr, const T& value, const T& untouched, const char* what)
{
    CheckFailure(hr, what);
    if (FAILED(hr))
        Check(value == untouched, "a failed getter writes nothing");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IsolateRegistry();
    // Held for the whole run, so the library's loads of the same path find
    // this copy and its state.
    void* module = dlopen(VELMORA_FUZZ_MODULE, RTLD_NOW | RTLD_LOCAL);
    Check(module != nullptr, "the hostile module loads");
    script = reinterpret_cast<ScriptFunction>(dlsym(module, "HostileModuleScript"));
    violations = reinterpret_cast<QueryFunction>(dlsym(module, "HostileModuleViolations"));
    loggedIn = reinterpret_cast<QueryFunction>(dlsym(module, "HostileModuleLoggedIn"));
    Check(script != nullptr && violations != nullptr && loggedIn != nullptr,
          "the module's controls");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CInput input(data, size);
    const std::string operations = input.Long();
    const std::string card = input.Rest();
    script(reinterpret_cast<const uint8_t*>(card.data()), card.size());

    IPukAdmin* admin = CreateObject<IPukAdmin>(CLSID_PukAdmin, IID_IPukAdmin);
    const CBstr path = CBstr::Narrow(VELMORA_FUZZ_MODULE);
    CheckFailure(admin->put_DefaultCryptoLibrary(path.Get()),
                 "put_DefaultCryptoLibrary leaves a record");
    DropErrorRecord();

    CInput ops(reinterpret_cast<const uint8_t*>(operations.data()), operations.size());
    for (int count = 0; count < 16 && !ops.Empty(); ++count) {
        const uint8_t op = ops.Byte() % opCount;
        HRESULT hr = S_OK;
        switch (op) {
        case opOpenSession:
            hr = admin->OpenSession();
            CheckFailure(hr, "OpenSession leaves a record");
            break;
        case opSwitchPuk: {
            const CBstr puk = CBstr::Narrow(ops.Short());
            hr = admin->SwitchPuk(puk.Get());
            CheckFailure(hr, "SwitchPuk leaves a record");
            break;
        }
        case opChangePuk: {
            const CBstr oldPuk = CBstr::Narrow(ops.Short());
            const CBstr newPuk = CBstr::Narrow(ops.Short());
            hr = admin->ChangePuk(oldPuk.Get(), newPuk.Get());
            CheckFailure(hr, "ChangePuk leaves a record");
            break;
        }
        case opUnblockCard: {
            const CBstr puk = CBstr::Narrow(ops.Short());
            const CBstr user = CBstr::Narrow(ops.Short());
            const CBstr password = CBstr::Narrow(ops.Short());
            const CBstr pin = CBstr::Narrow(ops.Short());
            hr = admin->UnblockCard(puk.Get(), user.Get(), password.Get(), pin.Get());
            CheckFailure(hr, "UnblockCard leaves a record");
            break;
        }
        case opBase64Cert: {
            const auto untouched = reinterpret_cast<BSTR>(0x1);
            BSTR text = untouched;
            hr = admin->get_base64Cert(&text);
            // This getter sets its output to a null string first.
            CheckGetter(hr, text, BSTR{}, "get_base64Cert leaves a record");
            if (SUCCEEDED(hr)) {
                const Q::CBuffer narrow = NarrowText(text);
                Q::CBuffer bytes;
                Check(Q::DecodeBase64(bytes, narrow.GetString()), "base64Cert is Base64");
                SysFreeString(text);
            }
            break;
        }
        case opSerial: {
            const auto untouched = reinterpret_cast<BSTR>(0x1);
            BSTR text = untouched;
            hr = admin->get_Serial(&text);
            CheckGetter(hr, text, untouched, "get_Serial leaves a record");
            if (SUCCEEDED(hr))
                SysFreeString(text);
            break;
        }
        case opPukRepaired: {
            VARIANT_BOOL flag = 7;
            hr = admin->get_PukRepaired(&flag);
            CheckGetter(hr, flag, VARIANT_BOOL{7}, "get_PukRepaired leaves a record");
            if (SUCCEEDED(hr))
                Check(flag == VARIANT_TRUE || flag == VARIANT_FALSE,
                      "a flag is VARIANT_TRUE or VARIANT_FALSE");
            break;
        }
        case opSessionOpen: {
            VARIANT_BOOL flag = 7;
            hr = admin->get_SessionOpen(&flag);
            CheckGetter(hr, flag, VARIANT_BOOL{7}, "get_SessionOpen leaves a record");
            break;
        }
        case opCloseSession:
            hr = admin->CloseSession();
            CheckFailure(hr, "CloseSession leaves a record");
            break;
        default:
            hr = admin->put_DefaultCryptoLibrary(path.Get());
            CheckFailure(hr, "put_DefaultCryptoLibrary leaves a record");
            break;
        }
        Trace("operation %u: %#x", op, static_cast<unsigned>(hr));
        DropErrorRecord();
        Check(loggedIn() == 0, "no login left open after an operation");
    }
    admin->Release();
    DropErrorRecord();
    Check(violations() == 0, "the module's call discipline holds");
    return 0;
}
