// Program identifier lookups in the registry: see include/velmora/exports.h.
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "velmora/exports.h"

#include <new>
#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

extern "C" {

// Follows HKCR\CLSID\{guid}\ProgID in the registry file, read afresh on each call, and returns
// that key's default value as UTF-16. The string is allocated with CoTaskMemAlloc and the caller
// frees it with CoTaskMemFree. *progId stays null on every failure.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId)
{
    if (progId == nullptr)
        return E_POINTER;
    *progId = nullptr;
    try {
        Platform::CRegistry registry;
        const HRESULT loaded = registry.Load();
        if (FAILED(loaded))
            return loaded;
        // Each step yields null when the previous key is missing, so any missing link ends in
        // REGDB_E_CLASSNOTREG.
        const Platform::CRegistryKey* classes = registry.ClassesRoot().Find("CLSID");
        const Platform::CRegistryKey* entry =
            classes == nullptr ? nullptr : classes->Find(Platform::FormatGuid(clsid).text);
        const Platform::CRegistryKey* progIdKey =
            entry == nullptr ? nullptr : entry->Find("ProgID");
        const std::string* name = progIdKey == nullptr ? nullptr : progIdKey->Value("");
        if (name == nullptr || name->empty())
            return REGDB_E_CLASSNOTREG;
        // The first conversion, with a null output, only counts UTF-16 units. The second fills the
        // buffer, and the extra unit holds the terminator.
        const std::size_t units = Platform::Utf8ToUtf16(name->data(), name->size(), nullptr);
        auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((units + 1) * sizeof(OLECHAR)));
        if (out == nullptr)
            return E_OUTOFMEMORY;
        Platform::Utf8ToUtf16(name->data(), name->size(), out);
        out[units] = 0;
        *progId = out;
        return S_OK;
    } catch (...) {
        // Any exception thrown here, from the registry parse or from string building, is reported
        // as E_OUTOFMEMORY.
        return E_OUTOFMEMORY;
    }
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    if (progId == nullptr || clsid == nullptr)
        return E_POINTER;
    try {
        const std::string name = Platform::Utf16ToUtf8String(progId);
        // A name that cannot be a key name (empty, or holding a backslash or control character) is
        // rejected as a malformed class string before the registry file is read.
        if (!Platform::CRegistryKey::IsValidName(name))
            return CO_E_CLASSSTRING;
        Platform::CRegistry registry;
        const HRESULT loaded = registry.Load();
        if (FAILED(loaded))
            return loaded;
        // The ProgID key sits directly under the root. The default value of its CLSID subkey holds
        // the GUID text that ParseGuid turns into *clsid.
        const Platform::CRegistryKey* entry = registry.ClassesRoot().Find(name);
        const Platform::CRegistryKey* classKey = entry == nullptr ? nullptr : entry->Find("CLSID");
        const std::string* text = classKey == nullptr ? nullptr : classKey->Value("");
        if (text == nullptr || !Platform::ParseGuid(*text, clsid))
            return CO_E_CLASSSTRING;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // extern "C"

} // namespace Kestrav::Platform::Security::Crypto::Velmora
