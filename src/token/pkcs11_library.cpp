// One loaded PKCS#11 module and its lock holder; see pkcs11_library.h.
#include "token/pkcs11_library.h"

#include "platform/dynamic_library.h"

#include <cstring>
#include <utility>

namespace Kestrav::Platform::Security::Crypto::Velmora {

std::unique_ptr<CPkcs11Library> CPkcs11Library::Load(const char* fileName,
                                                     Platform::ELibrarySearch search)
{
    // An empty name would name the running program itself.
    if (fileName[0] == '\0')
        return nullptr;
    // Every early return unloads the library again.
    auto library = std::make_unique<Platform::CDynamicLibrary>();
    if (!library->Load(fileName, search))
        return nullptr;

    auto getFunctionList =
        reinterpret_cast<CK_C_GetFunctionList>(library->Symbol("C_GetFunctionList"));
    if (getFunctionList == nullptr)
        return nullptr;
    CK_FUNCTION_LIST* functions = nullptr;
    if (getFunctionList(&functions) != CKR_OK || functions == nullptr)
        return nullptr;

    CK_RV rv = functions->C_Initialize(nullptr);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        return nullptr;

    // Only memory can fail from here on; the module is then finalised again
    // before the library goes.
    try {
        Quillet::CBuffer name(fileName, static_cast<uint32_t>(std::strlen(fileName)));
        auto entry = std::make_unique<CPkcs11Library>(SKey{}, std::move(name), search, functions);
        entry->library_ = std::move(library);
        return entry;
    } catch (...) {
        functions->C_Finalize(nullptr);
        throw;
    }
}

CPkcs11Library::CPkcs11Library(SKey, Quillet::CBuffer fileName, Platform::ELibrarySearch search,
                               CK_FUNCTION_LIST* functions)
    : fileName_(std::move(fileName)), search_(search), functions_(functions)
{
}

CPkcs11Library::~CPkcs11Library()
{
    {
        CPkcs11LibraryLock lock(*this);
        lock->C_Finalize(nullptr);
    }
    library_->Unload();
}

bool CPkcs11Library::IsAttachedAs(const char* name, Platform::ELibrarySearch search) const noexcept
{
    std::size_t length = std::strlen(name);
    return search == search_ && length == fileName_.GetLength() &&
        (length == 0 || std::memcmp(name, fileName_.GetData(), length) == 0);
}

CPkcs11LibraryLock::CPkcs11LibraryLock(CPkcs11Library& library) : library_(library)
{
    library_.lock_.Enter();
}

CPkcs11LibraryLock::~CPkcs11LibraryLock() { library_.lock_.Leave(); }

} // namespace Kestrav::Platform::Security::Crypto::Velmora
