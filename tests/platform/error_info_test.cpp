// Error records: creation, the thread's current record, and its release when
// the thread ends.
#include "platform/error_info.h"
#include "velmora/exports.h"
#include "velmora/guids.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace Kestrav::Platform::Security::Crypto::Velmora;

namespace {

// Builds a record through the creation interface and returns its IErrorInfo view. Releasing the
// creation pointer after QueryInterface leaves the caller holding the reference that
// QueryInterface added.
IErrorInfo* MakeRecord(const OLECHAR* description)
{
    ICreateErrorInfo* created = nullptr;
    EXPECT_EQ(CreateErrorInfo(&created), S_OK);
    created->SetGUID(IID_IPukAdmin);
    created->SetSource(const_cast<LPOLESTR>(OLESTR("Velmora.PukAdmin.1")));
    created->SetDescription(const_cast<LPOLESTR>(description));
    void* record = nullptr;
    EXPECT_EQ(created->QueryInterface(IID_IErrorInfo, &record), S_OK);
    created->Release();
    return static_cast<IErrorInfo*>(record);
}

// Copies by SysStringLen so embedded zeros are kept, frees the BSTR, and turns null into empty
// text.
std::basic_string<OLECHAR> Take(BSTR text)
{
    std::basic_string<OLECHAR> out =
        text == nullptr ? OLESTR("") : std::basic_string<OLECHAR>(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

// An outside record that counts its references.
struct CCountedRecord final : IErrorInfo {
    // The count starts at 1 for the owner on the stack. Release never deletes the object, so a
    // test can read the count after others release it.
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT GetGUID(GUID*) override { return E_NOTIMPL; }
    HRESULT GetSource(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDescription(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetHelpFile(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetHelpContext(DWORD*) override { return E_NOTIMPL; }
};

} // namespace

TEST(ErrorInfo, RecordCarriesItsFieldsAndIsHandedOutOnce)
{
    IErrorInfo* record = MakeRecord(OLESTR("Session not open"));
    // SetErrorInfo keeps its own reference to the record, so the local one can be released at
    // once.
    ASSERT_EQ(SetErrorInfo(0, record), S_OK);
    record->Release();

    IErrorInfo* taken = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    GUID guid{};
    taken->GetGUID(&guid);
    EXPECT_EQ(guid, IID_IPukAdmin);
    BSTR text = nullptr;
    taken->GetSource(&text);
    EXPECT_EQ(Take(text), OLESTR("Velmora.PukAdmin.1"));
    taken->GetDescription(&text);
    EXPECT_EQ(Take(text), OLESTR("Session not open"));
    taken->GetHelpFile(&text);
    EXPECT_EQ(text, nullptr);
    // Presetting 7 shows that GetHelpContext wrote 0 rather than leaving the value alone.
    DWORD context = 7;
    taken->GetHelpContext(&context);
    EXPECT_EQ(context, 0u);
    taken->Release();

    // Taken means cleared.
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
    EXPECT_EQ(taken, nullptr);
}

TEST(ErrorInfo, LaterRecordReplacesEarlierAndNullClears)
{
    CCountedRecord first;
    SetErrorInfo(0, &first);
    // SetErrorInfo added a reference: 1 + 1 = 2.
    EXPECT_EQ(first.refs, 2);
    IErrorInfo* second = MakeRecord(OLESTR("second"));
    SetErrorInfo(0, second);
    second->Release();
    EXPECT_EQ(first.refs, 1); // the replaced record was released
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
    IErrorInfo* none = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    // Only 0 is accepted as the first argument.
    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, RecordsBelongToTheirThreadAndGoWithIt)
{
    IErrorInfo* mine = MakeRecord(OLESTR("main"));
    SetErrorInfo(0, mine);
    mine->Release();

    CCountedRecord other;
    // The generation is read before the worker runs and compared after it, to show the worker's
    // record leaves this thread's value unchanged.
    const uint64_t before =
        Kestrav::Platform::Security::Crypto::Velmora::Platform::ErrorRecordGeneration();
    std::thread worker([&] {
        IErrorInfo* seen = nullptr;
        // The worker's record is released when the thread ends, which brings the count from 2 back
        // to 1.
        EXPECT_EQ(GetErrorInfo(0, &seen), S_FALSE); // the main thread's record is not seen here
        SetErrorInfo(0, &other);
    });
    worker.join();
    EXPECT_EQ(other.refs, 1); // released when the worker ended
    // Another thread's records do not move this thread's counter.
    EXPECT_EQ(Kestrav::Platform::Security::Crypto::Velmora::Platform::ErrorRecordGeneration(),
              before);

    IErrorInfo* taken = nullptr;
    // The main thread's record is still there after the worker is gone.
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    BSTR text = nullptr;
    taken->GetDescription(&text);
    EXPECT_EQ(Take(text), OLESTR("main"));
    taken->Release();
}
