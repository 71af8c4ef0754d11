// A PKCS#11 module whose card and answers come from the fuzz input.
//
// fuzz_token hands each input to HostileModuleScript (found with dlsym)
// before it drives PukAdmin, which loads this module by path like any card
// module. The script is a card: its serial number, which of the objects
// "dp", "jn", "jh", "ap" and "cr" it holds and their values; then a stream
// of answer bytes, one taken by every call. An answer below 0x80, or the end
// of the stream, is an honest answer from the card. Anything else is
// hostile: a result code from a table, returned without doing anything, or
// a success with distorted outputs (slot counts, session and object handles,
// object counts, announced and written value lengths, serial numbers), the
// distortion read from the following bytes.
//
// What a module may not do is not done: nothing is written beyond the
// buffers and counts the caller passes. Announced value lengths may be
// anything: the caller believes at most 64 KiB, so a hostile announcement
// must never make it allocate more.
//
// It also keeps the call discipline the caller promises: a C_Logout only
// after a successful C_Login, and no login left open when an operation
// returns (HostileModuleLoggedIn). Breaches are counted
// (HostileModuleViolations).
#include "token/pkcs11.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Velmora;

namespace {

constexpr CK_SLOT_ID kSlot = 7;
constexpr size_t kMaxValue = 64 * 1024;

struct SObject {
    const char* label;
    CK_OBJECT_CLASS objectClass;
    bool present = false;
    std::string value;
};

struct SState {
    std::array<uint8_t, 16> serial{};
    std::array<SObject, 5> objects{{{"dp", CKO_DATA, false, {}},
                                    {"jn", CKO_DATA, false, {}},
                                    {"jh", CKO_DATA, false, {}},
                                    {"ap", CKO_DATA, false, {}},
                                    {"cr", CKO_CERTIFICATE, false, {}}}};
    bool alreadyInitialised = false;
    std::string answers;
    size_t at = 0;
    std::vector<CK_OBJECT_HANDLE> found; // the current search's matches
    bool loggedIn = false;
    int violations = 0;
};

SState state;

const CK_RV kResults[16] = {
    CKR_OK,
    CKR_FUNCTION_FAILED,
    CKR_GENERAL_ERROR,
    CKR_DEVICE_REMOVED,
    CKR_SESSION_HANDLE_INVALID,
    CKR_OBJECT_HANDLE_INVALID,
    CKR_BUFFER_TOO_SMALL,
    CKR_PIN_INCORRECT,
    CKR_PIN_LOCKED,
    CKR_USER_ALREADY_LOGGED_IN,
    CKR_USER_NOT_LOGGED_IN,
    CKR_CRYPTOKI_NOT_INITIALIZED,
    CKR_CRYPTOKI_ALREADY_INITIALIZED,
    CKR_TOKEN_NOT_PRESENT,
    CKR_ATTRIBUTE_READ_ONLY,
    0x80000001UL,
};

uint8_t NextByte()
{
    return state.at < state.answers.size() ? static_cast<uint8_t>(state.answers[state.at++]) : 0;
}

uint64_t NextWord()
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | NextByte();
    return v;
}

// One call's answer: honest, a bare result, or a distorted success.
struct SAnswer {
    bool honest = true;
    CK_RV rv = CKR_OK;
    bool distort = false;
};

SAnswer Next()
{
    const uint8_t b = NextByte();
    SAnswer answer;
    if (b < 0x80)
        return answer;
    answer.honest = false;
    answer.rv = kResults[b & 0x0F];
    answer.distort = (b & 0x40) != 0;
    return answer;
}

// A count or length a hostile card announces: small numbers, numbers near
// the truth, or values beyond what the caller can take.
CK_ULONG Announced(CK_ULONG truth)
{
    const uint8_t how = NextByte();
    switch (how % 8) {
    case 0: return 0;
    case 1: return truth + 1;
    case 2: return truth == 0 ? 0 : truth - 1;
    case 3: return CK_UNAVAILABLE_INFORMATION;
    case 4: return (CK_ULONG{1} << 32) + NextByte();
    case 5: return static_cast<CK_ULONG>(NextByte()) << 8 | NextByte();
    case 6: return static_cast<CK_ULONG>(NextWord());
    default: return truth * 2;
    }
}

SObject* ObjectOf(CK_OBJECT_HANDLE handle)
{
    if (handle < 1 || handle > state.objects.size() || !state.objects[handle - 1].present)
        return nullptr;
    return &state.objects[handle - 1];
}

bool Matches(const SObject& object, const CK_ATTRIBUTE* search, CK_ULONG count)
{
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ATTRIBUTE& a = search[i];
        const auto* bytes = static_cast<const char*>(a.pValue);
        if (a.pValue == nullptr && a.ulValueLen != 0)
            return false;
        const std::string value(bytes == nullptr ? "" : std::string(bytes, a.ulValueLen));
        if (a.type == CKA_CLASS) {
            CK_OBJECT_CLASS c = 0;
            if (a.ulValueLen != sizeof c)
                return false;
            std::memcpy(&c, a.pValue, sizeof c);
            if (c != object.objectClass)
                return false;
        } else if (a.type == CKA_LABEL) {
            if (value != object.label)
                return false;
        } else if (a.type == CKA_APPLICATION) {
            if (object.objectClass != CKO_DATA || value != "RAZ")
                return false;
        } else if (a.type == CKA_CERTIFICATE_TYPE) {
            if (object.objectClass != CKO_CERTIFICATE)
                return false;
        }
    }
    return true;
}

// Called once per load, whichever input comes first: it takes no answer
// from the stream, so that an input does the same every time it is run.
CK_RV Initialize(CK_VOID_PTR)
{
    return state.alreadyInitialised ? CKR_CRYPTOKI_ALREADY_INITIALIZED : CKR_OK;
}

CK_RV Finalize(CK_VOID_PTR) { return CKR_OK; }

CK_RV GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    const SAnswer a = Next();
    if (count == nullptr) {
        ++state.violations;
        return CKR_ARGUMENTS_BAD;
    }
    if (!a.honest && !a.distort)
        return a.rv;
    CK_ULONG slots = 1;
    if (a.distort)
        slots = NextByte() % 2 == 0 ? NextByte() % 4 : Announced(1);
    if (list != nullptr) {
        // Writes what fits, announces what it likes.
        const CK_ULONG written = std::min(*count, slots);
        for (CK_ULONG i = 0; i < written; ++i)
            list[i] = a.distort ? static_cast<CK_SLOT_ID>(NextWord()) : kSlot;
        if (a.honest && *count < slots) {
            *count = slots;
            return CKR_BUFFER_TOO_SMALL;
        }
    }
    *count = slots;
    return a.honest ? CKR_OK : a.rv;
}

CK_RV GetTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR info)
{
    const SAnswer a = Next();
    if (info == nullptr) {
        ++state.violations;
        return CKR_ARGUMENTS_BAD;
    }
    if (!a.honest && !a.distort)
        return a.rv;
    std::memset(info, ' ', sizeof *info);
    std::memcpy(info->label, "hostile", 7);
    std::memcpy(info->serialNumber, state.serial.data(), sizeof info->serialNumber);
    if (a.distort)
        for (auto& c : info->serialNumber)
            c = NextByte();
    info->flags = 0x40D;
    return a.honest ? CKR_OK : a.rv;
}

CK_RV OpenSession(CK_SLOT_ID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session)
{
    const SAnswer a = Next();
    if (session == nullptr) {
        ++state.violations;
        return CKR_ARGUMENTS_BAD;
    }
    if (!a.honest && !a.distort)
        return a.rv;
    *session = a.distort ? static_cast<CK_SESSION_HANDLE>(NextWord() % 4) : 0x5E55;
    return a.honest ? CKR_OK : a.rv;
}

CK_RV CloseSession(CK_SESSION_HANDLE)
{
    const SAnswer a = Next();
    state.loggedIn = false;
    return a.honest ? CKR_OK : a.rv;
}

CK_RV Login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    const SAnswer a = Next();
    if (pin == nullptr && length != 0)
        ++state.violations;
    if (state.loggedIn)
        ++state.violations; // a second login inside one sequence
    const CK_RV rv = a.honest ? CKR_OK : a.rv;
    if (rv == CKR_OK)
        state.loggedIn = true;
    return rv;
}

CK_RV Logout(CK_SESSION_HANDLE)
{
    const SAnswer a = Next();
    if (!state.loggedIn)
        ++state.violations; // C_Logout without a successful C_Login
    state.loggedIn = false;
    return a.honest ? CKR_OK : a.rv;
}

CK_RV SimpleResult()
{
    const SAnswer a = Next();
    return a.honest ? CKR_OK : a.rv;
}

CK_RV InitPIN(CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG) { return SimpleResult(); }
CK_RV SetPIN(CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR, CK_ULONG)
{
    return SimpleResult();
}

CK_RV FindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR search, CK_ULONG count)
{
    const SAnswer a = Next();
    state.found.clear();
    if (search == nullptr && count != 0) {
        ++state.violations;
        return CKR_ARGUMENTS_BAD;
    }
    if (!a.honest)
        return a.rv;
    for (size_t i = 0; i < state.objects.size(); ++i)
        if (state.objects[i].present && Matches(state.objects[i], search, count))
            state.found.push_back(i + 1);
    return CKR_OK;
}

CK_RV FindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR handles, CK_ULONG max, CK_ULONG_PTR count)
{
    const SAnswer a = Next();
    if (handles == nullptr || count == nullptr) {
        ++state.violations;
        return CKR_ARGUMENTS_BAD;
    }
    if (!a.honest && !a.distort)
        return a.rv;
    if (a.distort) {
        // Handles of any value, as many as fit; a count of its choosing.
        const CK_ULONG written = std::min<CK_ULONG>(max, NextByte() % 3);
        for (CK_ULONG i = 0; i < written; ++i)
            handles[i] = NextByte() % 8;
        *count = NextByte() % 2 == 0 ? written : Announced(written);
        return a.rv;
    }
    const CK_ULONG written = std::min<CK_ULONG>(max, state.found.size());
    std::copy_n(state.found.begin(), written, handles);
    state.found.erase(state.found.begin(),
                      state.found.begin() + static_cast<std::ptrdiff_t>(written));
    *count = written;
    return CKR_OK;
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE)
{
    state.found.clear();
    return SimpleResult();
}

CK_RV GetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count)
{
    const SAnswer a = Next();
    if (attributes == nullptr && count != 0) {
        ++state.violations;
        return CKR_ARGUMENTS_BAD;
    }
    if (!a.honest && !a.distort)
        return a.rv;
    const SObject* object = ObjectOf(handle);
    if (object == nullptr && !a.distort)
        return CKR_OBJECT_HANDLE_INVALID;
    const std::string value = object != nullptr ? object->value : std::string(NextByte(), 'x');
    CK_RV rv = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& attribute = attributes[i];
        if (attribute.type != CKA_VALUE) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
            continue;
        }
        if (attribute.pValue == nullptr) {
            attribute.ulValueLen = a.distort ? Announced(value.size()) : value.size();
            continue;
        }
        const CK_ULONG room = attribute.ulValueLen;
        if (a.distort) {
            // Writes no more than the caller's buffer, reports what it likes.
            std::memcpy(attribute.pValue, value.data(), std::min<CK_ULONG>(room, value.size()));
            attribute.ulValueLen = Announced(value.size());
            continue;
        }
        if (room < value.size()) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
            continue;
        }
        std::memcpy(attribute.pValue, value.data(), value.size());
        attribute.ulValueLen = value.size();
    }
    return a.honest ? rv : a.rv;
}

CK_RV SetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count)
{
    const SAnswer a = Next();
    if (!a.honest)
        return a.rv;
    SObject* object = ObjectOf(handle);
    if (object == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    for (CK_ULONG i = 0; i < count; ++i)
        if (attributes[i].type == CKA_VALUE && attributes[i].pValue != nullptr)
            object->value.assign(static_cast<const char*>(attributes[i].pValue),
                                 std::min<CK_ULONG>(attributes[i].ulValueLen, kMaxValue));
    return CKR_OK;
}

CK_RV CreateObject(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                   CK_OBJECT_HANDLE_PTR handle)
{
    const SAnswer a = Next();
    if (handle == nullptr || (attributes == nullptr && count != 0)) {
        ++state.violations;
        return CKR_ARGUMENTS_BAD;
    }
    if (!a.honest && !a.distort)
        return a.rv;
    std::string label, value;
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ATTRIBUTE& attribute = attributes[i];
        if (attribute.pValue == nullptr)
            continue;
        const std::string bytes(static_cast<const char*>(attribute.pValue),
                                std::min<CK_ULONG>(attribute.ulValueLen, kMaxValue));
        if (attribute.type == CKA_LABEL)
            label = bytes;
        else if (attribute.type == CKA_VALUE)
            value = bytes;
    }
    for (size_t i = 0; i < state.objects.size(); ++i) {
        SObject& object = state.objects[i];
        if (label == object.label && object.objectClass == CKO_DATA) {
            object.present = true;
            object.value = value;
            *handle = a.distort ? static_cast<CK_OBJECT_HANDLE>(NextByte() % 8) : i + 1;
            return a.rv;
        }
    }
    return CKR_TEMPLATE_INCONSISTENT;
}

CK_RV DestroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE handle)
{
    const SAnswer a = Next();
    if (!a.honest)
        return a.rv;
    SObject* object = ObjectOf(handle);
    if (object == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    object->present = false;
    return CKR_OK;
}

CK_FUNCTION_LIST MakeList()
{
    CK_FUNCTION_LIST list{};
    list.version = {2, 20};
    list.C_Initialize = Initialize;
    list.C_Finalize = Finalize;
    list.C_GetSlotList = GetSlotList;
    list.C_GetTokenInfo = GetTokenInfo;
    list.C_OpenSession = OpenSession;
    list.C_CloseSession = CloseSession;
    list.C_Login = Login;
    list.C_Logout = Logout;
    list.C_InitPIN = InitPIN;
    list.C_SetPIN = SetPIN;
    list.C_FindObjectsInit = FindObjectsInit;
    list.C_FindObjects = FindObjects;
    list.C_FindObjectsFinal = FindObjectsFinal;
    list.C_GetAttributeValue = GetAttributeValue;
    list.C_SetAttributeValue = SetAttributeValue;
    list.C_CreateObject = CreateObject;
    list.C_DestroyObject = DestroyObject;
    return list;
}

CK_FUNCTION_LIST functionList = MakeList();

std::string Piece(const uint8_t*& data, const uint8_t* end, size_t length)
{
    length = std::min<size_t>(length, static_cast<size_t>(end - data));
    std::string out(reinterpret_cast<const char*>(data), length);
    data += length;
    return out;
}

size_t Length(const uint8_t*& data, const uint8_t* end)
{
    size_t n = 0;
    for (int i = 0; i < 2; ++i)
        n = n << 8 | (data < end ? *data++ : 0);
    return n;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR out)
{
    if (out == nullptr)
        return CKR_ARGUMENTS_BAD;
    *out = &functionList;
    return CKR_OK;
}

// The card and the answers for the next operations: 16 serial bytes, a byte
// of present objects (bit i for dp, jn, jh, ap, cr; bit 7: C_Initialize
// answers CKR_CRYPTOKI_ALREADY_INITIALIZED), each object's value
// with a two-byte length, then the answer stream.
__attribute__((visibility("default"))) void HostileModuleScript(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    state.serial.fill(' ');
    const std::string serial = Piece(data, end, 16);
    std::copy(serial.begin(), serial.end(), state.serial.begin());
    const uint8_t present = data < end ? *data++ : 0;
    state.alreadyInitialised = (present & 0x80) != 0;
    for (size_t i = 0; i < state.objects.size(); ++i) {
        state.objects[i].present = (present >> i & 1) != 0;
        state.objects[i].value = Piece(data, end, Length(data, end));
    }
    state.answers = Piece(data, end, static_cast<size_t>(end - data));
    state.at = 0;
    state.found.clear();
    state.loggedIn = false;
    state.violations = 0;
}

__attribute__((visibility("default"))) int HostileModuleViolations() { return state.violations; }

__attribute__((visibility("default"))) int HostileModuleLoggedIn()
{
    return state.loggedIn ? 1 : 0;
}

} // extern "C"
