// The system's registry: see win32/registry.h.
#include "platform/registry.h"

#include "platform/utf.h"

#include <new>
#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora::Platform {

namespace {

// Every key is opened for both reading and writing, so the same handle serves lookups and changes.
constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;

// The first call measures the UTF-16 units and the second one fills them in.
std::wstring Wide(std::string_view text)
{
    std::wstring out(Utf8ToUtf16(text.data(), text.size(), nullptr), L'\0');
    Utf8ToUtf16(text.data(), text.size(), out.data());
    return out;
}

// The REG_SZ size in bytes includes the terminating NUL. A size that does not fit in a DWORD
// fails, which makes SetValue count the write as refused.
bool ByteSize(const std::wstring& text, DWORD& bytes) noexcept
{
    const std::size_t size = (text.size() + 1) * sizeof(wchar_t);
    if (size > 0xFFFFFFFFu)
        return false;
    bytes = static_cast<DWORD>(size);
    return true;
}

} // namespace

// status is shared by reference with the transaction and must outlive the key.
CRegistryKey::CRegistryKey(HKEY handle, std::string name, SRegistryStatus& status, bool owned)
    : handle_(handle), owned_(owned), name_(std::move(name)), status_(status)
{
}

CRegistryKey::~CRegistryKey()
{
    // Children close before their parent's handle. A root built with owned false, such as
    // HKEY_CLASSES_ROOT, is never closed.
    subKeys_.clear();
    if (handle_ != nullptr && owned_)
        RegCloseKey(handle_);
}

CRegistryKey* CRegistryKey::Open(std::string_view name, bool create)
{
    if (!IsValidName(name))
        return nullptr;
    // Only a cached child with a live handle is reused. A failed child stays in the list, and a
    // later call tries to open the key again.
    for (auto& sub : subKeys_)
        if (sub->handle_ != nullptr && RegistryNamesEqual(sub->name_, name))
            return sub.get();
    HKEY child = nullptr;
    LSTATUS status = ERROR_INVALID_HANDLE;
    if (handle_ != nullptr) {
        const std::wstring wide = Wide(name);
        status = create ? RegCreateKeyExW(handle_, wide.c_str(), 0, nullptr, 0, kAccess, nullptr,
                                          &child, nullptr)
                        : RegOpenKeyExW(handle_, wide.c_str(), 0, kAccess, &child);
    }
    // A key that is merely missing, looked up with Find, is not a refusal. A null parent handle
    // yields ERROR_INVALID_HANDLE instead, so both Find and Create under a failed key mark the
    // transaction refused.
    if (status != ERROR_SUCCESS) {
        if (!create && status == ERROR_FILE_NOT_FOUND)
            return nullptr;
        // Refused: later changes below it are refused too.
        status_.refused = true;
        child = nullptr;
        if (!create)
            return nullptr;
    }
    // On a refused Create, a key with a null handle is still returned, and every change made
    // through it sets refused.
    auto key = std::make_unique<CRegistryKey>(child, std::string(name), status_);
    subKeys_.push_back(std::move(key));
    return subKeys_.back().get();
}

CRegistryKey* CRegistryKey::Find(std::string_view name) { return Open(name, false); }

CRegistryKey* CRegistryKey::Create(std::string_view name) { return Open(name, true); }

bool CRegistryKey::Delete(std::string_view name)
{
    if (!IsValidName(name) || handle_ == nullptr)
        return false;
    // Handles open below the key go first.
    for (auto it = subKeys_.begin(); it != subKeys_.end();)
        it = RegistryNamesEqual((*it)->name_, name) ? subKeys_.erase(it) : it + 1;
    // The cached keys of that name were erased above first, which closes their handles before the
    // tree is deleted.
    const LSTATUS status = RegDeleteTreeW(handle_, Wide(name).c_str());
    if (status == ERROR_SUCCESS)
        return true;
    if (status != ERROR_FILE_NOT_FOUND)
        status_.refused = true;
    return false;
}

bool CRegistryKey::HasSubKeys() const noexcept
{
    DWORD count = 0;
    // Returning true when the count cannot be read makes the caller keep the key rather than
    // delete it.
    if (handle_ == nullptr ||
        RegQueryInfoKeyW(handle_, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return true; // unknown: keep the key
    return count != 0;
}

void CRegistryKey::SetValue(std::string_view name, std::string_view value)
{
    const std::wstring text = Wide(value);
    DWORD bytes = 0;
    // The temporary from Wide(name) lives until the end of the full expression, so its pointer
    // stays valid during the call.
    if (handle_ == nullptr || !ByteSize(text, bytes) ||
        RegSetValueExW(handle_, name.empty() ? nullptr : Wide(name).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()), bytes) != ERROR_SUCCESS)
        status_.refused = true;
}

bool CRegistryKey::DeleteValue(std::string_view name)
{
    if (handle_ == nullptr)
        return false;
    const LSTATUS status = RegDeleteValueW(handle_, name.empty() ? nullptr : Wide(name).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        status_.refused = true;
    return status == ERROR_SUCCESS;
}

HRESULT CRegistryTransaction::Begin()
{
    // The refusal flag is reset, so Commit reports only the changes made after this Begin.
    status_ = {};
    // The machine's classes when this process may write them.
    HKEY machine = nullptr;
    // This opening only tests whether the machine's classes are writable and is closed at once.
    // The root is then the unowned HKEY_CLASSES_ROOT.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, kAccess, &machine) ==
        ERROR_SUCCESS) {
        RegCloseKey(machine);
        registry_.root_ = std::make_unique<CRegistryKey>(HKEY_CLASSES_ROOT, "HKCR", status_, false);
        return S_OK;
    }
    HKEY user = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, kAccess, nullptr,
                        &user, nullptr) != ERROR_SUCCESS)
        return REGDB_E_WRITEREGDB;
    registry_.root_ = std::make_unique<CRegistryKey>(user, "HKCR", status_);
    return S_OK;
}

// Nothing is applied here; every change was already made when it was requested.
HRESULT CRegistryTransaction::Commit() { return status_.refused ? REGDB_E_WRITEREGDB : S_OK; }

} // namespace Kestrav::Platform::Security::Crypto::Velmora::Platform
