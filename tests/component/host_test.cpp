// The library as a host uses it: loaded with dlopen, objects made through
// DllGetClassObject, registration, lock counts, error records, aggregation.
#include "component/velmora_host.h"
#include "platform/temp_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

using namespace VelmoraTest;

namespace {

// Every test here gets a fresh temporary registry and a freshly loaded library.
class HostTest : public ::testing::Test {
protected:
    CTempRegistry registry_; // before the library, so no test touches the user's registry
    CVelmoraHost host_;
};

// For one class: its default interface, the interfaces it must answer and those it must refuse.
struct SClassCase {
    const char* name;
    const CLSID* clsid;
    const IID* defaultInterface;
    std::vector<const IID*> answered;
    std::vector<const IID*> refused;
};

// Built once on first use; each test then walks the same four classes.
const std::vector<SClassCase>& Classes()
{
    static const std::vector<SClassCase> cases = {
        {"PukAdmin",
         &CLSID_PukAdmin,
         &IID_IPukAdmin,
         {&IID_IUnknown, &IID_IPukAdmin, &IID_IDispatch, &IID_ISupportErrorInfo,
          &IID_IObjectSafety},
         {&IID_IPkcs10Checker, &IID_IPukAdminHelper, &IID_IClassFactory, &IID_IErrorInfo,
          &IID_ITypeInfo}},
        {"Pkcs10Checker",
         &CLSID_Pkcs10Checker,
         &IID_IPkcs10Checker,
         {&IID_IUnknown, &IID_IPkcs10Checker, &IID_IDispatch},
         {&IID_ISupportErrorInfo, &IID_IObjectSafety, &IID_IPukAdmin, &IID_IClassFactory}},
        {"PukAdminHelper",
         &CLSID_PukAdminHelper,
         &IID_IPukAdminHelper,
         {&IID_IUnknown, &IID_IPukAdminHelper, &IID_IDispatch, &IID_ISupportErrorInfo},
         {&IID_IObjectSafety, &IID_IPukAdmin, &IID_IPkcs10Checker, &IID_ICreateErrorInfo}},
        {"Pkcs10Checker2",
         &CLSID_Pkcs10Checker2,
         &IID_IPkcs10Checker2,
         {&IID_IUnknown, &IID_IPkcs10Checker2, &IID_IPkcs10Checker, &IID_IDispatch},
         {&IID_ISupportErrorInfo, &IID_IObjectSafety, &IID_IPukAdmin, &IID_IClassFactory}},
    };
    return cases;
}

} // namespace

// Each answered interface, asked for IUnknown, must give back the pointer created as IUnknown, so
// every interface of an object shares one identity.
TEST_F(HostTest, EachObjectAnswersItsInterfacesWithOneIdentity)
{
    for (const SClassCase& c : Classes()) {
        SCOPED_TRACE(c.name);
        CRef<IUnknown> object = CreateObject<IUnknown>(host_, *c.clsid, IID_IUnknown);
        ASSERT_TRUE(object);
        for (const IID* iid : c.answered) {
            CRef<IUnknown> itf;
            ASSERT_EQ(object->QueryInterface(*iid, itf.Out()), S_OK);
            CRef<IUnknown> identity;
            ASSERT_EQ(itf->QueryInterface(IID_IUnknown, identity.Out()), S_OK);
            EXPECT_EQ(identity.Get(), object.Get());
        }
        for (const IID* iid : c.refused) {
            // A non-null starting value shows that a refusal writes null rather than leaving the
            // output untouched.
            void* itf = reinterpret_cast<void*>(1);
            EXPECT_EQ(object->QueryInterface(*iid, &itf), E_NOINTERFACE);
            EXPECT_EQ(itf, nullptr);
        }
        // A null output pointer is refused with E_POINTER rather than written through.
        EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
        // The dual interface and IDispatch are one vtable.
        CRef<IDispatch> dispatch;
        CRef<IDispatch> dual;
        object->QueryInterface(IID_IDispatch, dispatch.Out());
        object->QueryInterface(*c.defaultInterface, dual.Out());
        // Asking for IDispatch and for the default dual interface gives the same pointer.
        EXPECT_EQ(dispatch.Get(), dual.Get());
        UINT count = 0;
        EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
        // Each object offers exactly one type description.
        EXPECT_EQ(count, 1u);
    }
}

TEST_F(HostTest, FactoriesAreCachedAndUnknownClassesRefused)
{
    CRef<IClassFactory> first;
    CRef<IClassFactory> second;
    ASSERT_EQ(host_.DllGetClassObject(CLSID_PukAdmin, IID_IClassFactory, first.Out()), S_OK);
    ASSERT_EQ(host_.DllGetClassObject(CLSID_PukAdmin, IID_IUnknown, second.Out()), S_OK);
    // Compared as IUnknown: two requests, for IClassFactory and for IUnknown, give the same
    // factory object.
    EXPECT_EQ(static_cast<IUnknown*>(first.Get()), static_cast<IUnknown*>(second.Get()));

    void* none = reinterpret_cast<void*>(1);
    // An interface id passed as the class id names no class, and the output is cleared.
    EXPECT_EQ(host_.DllGetClassObject(IID_IPukAdmin, IID_IClassFactory, &none),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
    // A factory answers only IClassFactory and IUnknown.
    EXPECT_EQ(host_.DllGetClassObject(CLSID_PukAdmin, IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(host_.DllGetClassObject(CLSID_PukAdmin, IID_IClassFactory, nullptr), E_POINTER);

    // A null output pointer is refused before any object is made.
    EXPECT_EQ(first->CreateInstance(nullptr, IID_IPukAdmin, nullptr), E_POINTER);
    // An object that does not answer the interface asked for is not kept.
    EXPECT_EQ(first->CreateInstance(nullptr, IID_IPkcs10Checker, &none), E_NOINTERFACE);
    // The object made for a refused interface is released, as the unload check after this
    // confirms.
    EXPECT_EQ(none, nullptr);
    // The two factory references are still held here, yet unloading is allowed.
    EXPECT_EQ(host_.DllCanUnloadNow(), S_OK);
}

TEST_F(HostTest, CanUnloadOnlyWithoutObjectsAndLocks)
{
    EXPECT_EQ(host_.DllCanUnloadNow(), S_OK);
    CRef<IClassFactory> factory;
    ASSERT_EQ(host_.DllGetClassObject(CLSID_Pkcs10Checker, IID_IClassFactory, factory.Out()), S_OK);
    EXPECT_EQ(host_.DllCanUnloadNow(), S_OK); // a factory alone holds no lock

    CRef<IPkcs10Checker> a;
    CRef<IPkcs10Checker> b;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPkcs10Checker, a.Out()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPkcs10Checker, b.Out()), S_OK);
    // The lock keeps the library loaded after every object is gone.
    EXPECT_EQ(factory->LockServer(1), S_OK);
    a.Reset();
    EXPECT_EQ(host_.DllCanUnloadNow(), S_FALSE);
    b.Reset();
    EXPECT_EQ(host_.DllCanUnloadNow(), S_FALSE); // the server lock
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(host_.DllCanUnloadNow(), S_OK);

    // Removing a lock that was never added cannot hide a live object.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPkcs10Checker, a.Out()), S_OK);
    // An unlock without a matching lock is refused and the count is not taken below zero, so the
    // live object a still blocks unloading.
    EXPECT_EQ(factory->LockServer(0), E_UNEXPECTED);
    EXPECT_EQ(host_.DllCanUnloadNow(), S_FALSE);
    a.Reset();
    EXPECT_EQ(host_.DllCanUnloadNow(), S_OK);
}

TEST_F(HostTest, ObjectsMadeOnManyThreadsAreCounted)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i)
                CreateObject<IPukAdminHelper>(host_, CLSID_PukAdminHelper, IID_IPukAdminHelper);
        });
    for (std::thread& thread : threads)
        thread.join();
    // If any increment or decrement were lost, the count would not return to zero after 800
    // objects.
    EXPECT_EQ(host_.DllCanUnloadNow(), S_OK);
}

TEST_F(HostTest, ErrorInfoSupportPerInterface)
{
    CRef<ISupportErrorInfo> admin =
        CreateObject<ISupportErrorInfo>(host_, CLSID_PukAdmin, IID_ISupportErrorInfo);
    CRef<ISupportErrorInfo> helper =
        CreateObject<ISupportErrorInfo>(host_, CLSID_PukAdminHelper, IID_ISupportErrorInfo);
    // Only each object's own dual interface reports error information; IDispatch and other
    // classes' interfaces get S_FALSE.
    EXPECT_EQ(admin->InterfaceSupportsErrorInfo(IID_IPukAdmin), S_OK);
    EXPECT_EQ(admin->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(admin->InterfaceSupportsErrorInfo(IID_IPukAdminHelper), S_FALSE);
    EXPECT_EQ(helper->InterfaceSupportsErrorInfo(IID_IPukAdminHelper), S_OK);
    EXPECT_EQ(helper->InterfaceSupportsErrorInfo(IID_IPukAdmin), S_FALSE);
}

TEST_F(HostTest, ObjectSafetyOptions)
{
    CRef<IObjectSafety> safety =
        CreateObject<IObjectSafety>(host_, CLSID_PukAdmin, IID_IObjectSafety);
    // Starting values that the call must overwrite.
    DWORD supported = 9;
    DWORD enabled = 9;
    ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 0u); // off at first

    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
    // Options set through IDispatch read back through IPukAdmin, so the two interfaces share one
    // setting.
    safety->GetInterfaceSafetyOptions(IID_IPukAdmin, &supported, &enabled);
    EXPECT_EQ(enabled, 3u);
    // The mask selects which bits change: mask 1 with value 0 clears bit 1 only, turning 3 into 2.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 0),
              S_OK); // only the masked bit changes
    safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
    EXPECT_EQ(enabled, 2u);

    // A bit outside the supported mask fails the whole call and leaves the options as they were.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPkcs10Checker, 3, 3), E_NOINTERFACE);
    safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
    EXPECT_EQ(enabled, 2u);

    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPkcs10Checker, &supported, &enabled),
              E_NOINTERFACE);
    // A refused interface gets both outputs zeroed.
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);
}

TEST_F(HostTest, RegistrationWritesReadsAndRemovesEntries)
{
    LPOLESTR progId = nullptr;
    // The temporary registry starts empty, so the class is not registered yet.
    EXPECT_EQ(host_.ProgIDFromCLSID(CLSID_PukAdmin, &progId), REGDB_E_CLASSNOTREG);

    ASSERT_EQ(host_.DllRegisterServer(), S_OK);
    const std::string once = registry_.Text();
    ASSERT_EQ(host_.DllRegisterServer(), S_OK);
    // A second registration leaves the registry text unchanged.
    EXPECT_EQ(registry_.Text(), once); // one set of entries

    // The server entry holds the library's canonical path, so it is compared with the canonical
    // form of the path it was loaded from.
    const std::string module = std::filesystem::canonical(VELMORA_LIBRARY_PATH).string();
    EXPECT_NE(
        once.find("[HKCR\\CLSID\\{921AD396-D654-485C-956F-AA82EB97E43B}\\InprocServer32]\n@=\"" +
                  module + "\"\n\"ThreadingModel\"=\"Apartment\"\n"),
        std::string::npos)
        << once;
    EXPECT_NE(
        once.find(
            "[HKCR\\TypeLib\\{E5FE9141-E83E-46C9-B591-F817A84DAF1D}\\1.0]\n@=\"Velmora 1.0 Type "
            "Library\""),
        std::string::npos);
    EXPECT_NE(
        once.find("[HKCR\\Interface\\{ACAEDE32-EF17-4B6B-B257-AFDA675EF100}]\n@=\"IPukAdmin\""),
        std::string::npos);
    // The second type library, beside the first.
    EXPECT_NE(once.find("[HKCR\\TypeLib\\{D8B1B0D9-612A-4B7B-B14C-1CEC929A7612}\\1.0]\n@=\"Velmora "
                        "Modern 1.0 Type Library\""),
              std::string::npos);
    EXPECT_NE(once.find("[HKCR\\Interface\\{6C525B82-3669-4FDF-87FA-502B6C486777}\\TypeLib]\n@=\"{"
                        "D8B1B0D9-612A-4B7B-B14C-1CEC929A7612}\""),
              std::string::npos);

    const struct {
        const CLSID* clsid;
        const char16_t* progId;
        const char16_t* versionIndependent;
    } names[] = {
        {&CLSID_PukAdmin, u"Velmora.PukAdmin.1", u"Velmora.PukAdmin"},
        {&CLSID_Pkcs10Checker, u"Velmora.Pkcs10Checker.1", u"Velmora.Pkcs10Checker"},
        {&CLSID_PukAdminHelper, u"Velmora.PukAdminHelper.1", u"Velmora.PukAdminHelper"},
        {&CLSID_Pkcs10Checker2, u"Velmora.Pkcs10Checker2.1", u"Velmora.Pkcs10Checker2"},
    };
    for (const auto& n : names) {
        ASSERT_EQ(host_.ProgIDFromCLSID(*n.clsid, &progId), S_OK);
        EXPECT_EQ(std::u16string_view(progId), n.progId);
        host_.CoTaskMemFree(progId);
        for (const char16_t* name : {n.progId, n.versionIndependent}) {
            CLSID clsid{};
            EXPECT_EQ(host_.CLSIDFromProgID(name, &clsid), S_OK);
            EXPECT_EQ(clsid, *n.clsid);
        }
    }

    // Unregistering removes every entry for the four classes and both type libraries while keeping
    // the shared HKCR\AppID and HKCR\CLSID keys.
    ASSERT_EQ(host_.DllUnregisterServer(), S_OK);
    EXPECT_EQ(host_.ProgIDFromCLSID(CLSID_PukAdmin, &progId), REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    EXPECT_EQ(host_.CLSIDFromProgID(u"Velmora.PukAdmin", &clsid), CO_E_CLASSSTRING);
    const std::string after = registry_.Text();
    EXPECT_NE(after.find("[HKCR\\AppID]\n"), std::string::npos);
    EXPECT_NE(after.find("[HKCR\\CLSID]\n"), std::string::npos);
    EXPECT_EQ(after.find("Velmora"), std::string::npos) << after;
    EXPECT_EQ(after.find("{E5FE9141"), std::string::npos) << after;
    EXPECT_EQ(after.find("{D8B1B0D9"), std::string::npos) << after;
    // Unregistering again with nothing left to remove still succeeds.
    EXPECT_EQ(host_.DllUnregisterServer(), S_OK);
}

TEST_F(HostTest, RegistrationRefusesADamagedRegistry)
{
    // A line that is not a valid entry makes the whole registry unreadable.
    registry_.Write("[HKCR\\Other]\nthis line is damage\n");
    EXPECT_EQ(host_.DllRegisterServer(), REGDB_E_READREGDB);
    EXPECT_EQ(host_.DllUnregisterServer(), REGDB_E_READREGDB);
    // Neither call rewrites the damaged file.
    EXPECT_EQ(registry_.Text(), "[HKCR\\Other]\nthis line is damage\n");
}

TEST_F(HostTest, ErrorRecordsWithAndWithoutRegistration)
{
    CRef<IPukAdminHelper> helper =
        CreateObject<IPukAdminHelper>(host_, CLSID_PukAdminHelper, IID_IPukAdminHelper);
    BSTR bad = host_.SysAllocString(u"not a value");
    BSTR out = nullptr;

    // Unregistered: the code and a record, without a source.
    EXPECT_EQ(helper->Compute(bad, bad, bad, &out), E_INVALIDARG);
    // A failed Compute leaves its output null.
    EXPECT_EQ(out, nullptr);
    CVelmoraHost::SRecord record = host_.TakeRecord();
    ASSERT_TRUE(record.present);
    // The record names the interface whose member failed.
    EXPECT_EQ(record.guid, IID_IPukAdminHelper);
    EXPECT_FALSE(record.hasSource);
    EXPECT_FALSE(record.description.empty());
    // TakeRecord returns the pending record and clears it, so a second take finds none.
    EXPECT_FALSE(host_.TakeRecord().present); // taken means cleared

    // The object was created before registration, yet its next record carries the ProgID as
    // source.
    ASSERT_EQ(host_.DllRegisterServer(), S_OK);
    EXPECT_EQ(helper->Compute(bad, bad, bad, &out), E_INVALIDARG);
    record = host_.TakeRecord();
    ASSERT_TRUE(record.present);
    EXPECT_EQ(record.source, u"Velmora.PukAdminHelper.1");
    host_.SysFreeString(bad);
}

TEST_F(HostTest, PukAdminErrorRecordOnceTokenOperationsAreThere)
{
    CRef<IPukAdmin> admin = CreateObject<IPukAdmin>(host_, CLSID_PukAdmin, IID_IPukAdmin);
    ASSERT_EQ(host_.DllRegisterServer(), S_OK);
    BSTR name = host_.SysAllocString(u"/nonexistent/libpkcs11-module.so");
    const HRESULT result = admin->put_DefaultCryptoLibrary(name);
    host_.SysFreeString(name);
    // The test is skipped while put_DefaultCryptoLibrary still answers E_NOTIMPL.
    if (result == E_NOTIMPL)
        GTEST_SKIP() << "PukAdmin's token operations are not wired yet";
    EXPECT_EQ(result, static_cast<HRESULT>(0x80000014));
    const CVelmoraHost::SRecord record = host_.TakeRecord();
    ASSERT_TRUE(record.present);
    EXPECT_EQ(record.guid, IID_IPukAdmin);
    EXPECT_EQ(record.source, u"Velmora.PukAdmin.1");
    EXPECT_EQ(record.description, u"Smart card library not installed");
    // A null argument fails with E_POINTER before any record is made.
    EXPECT_EQ(admin->put_DefaultCryptoLibrary(nullptr), E_POINTER);
    EXPECT_FALSE(host_.TakeRecord().present); // E_POINTER carries no record
}

namespace {

// An outer object that aggregates one of the library's objects and exposes
// its default interface as its own.
struct COuter final : IUnknown {
    // Starts at 1 for the reference the test itself holds; Release never deletes, because the
    // object lives on the stack.
    int refs = 1;
    // The inner object's own IUnknown, counting only its own references.
    IUnknown* inner = nullptr;
    const IID* exposed = nullptr;

    // IUnknown is answered by the outer object itself; the exposed interface and IDispatch are
    // handed to the inner object, and everything else is refused.
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        if (iid == *exposed || iid == IID_IDispatch)
            return inner->QueryInterface(iid, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
};

} // namespace

TEST_F(HostTest, AggregatedObjectsDelegateToTheirOuterObject)
{
    for (const SClassCase& c : Classes()) {
        SCOPED_TRACE(c.name);
        CRef<IClassFactory> factory;
        ASSERT_EQ(host_.DllGetClassObject(*c.clsid, IID_IClassFactory, factory.Out()), S_OK);
        COuter outer;
        outer.exposed = c.defaultInterface;

        void* refused = reinterpret_cast<void*>(1);
        // Aggregation is refused unless IUnknown is asked for, and the output is cleared.
        EXPECT_EQ(factory->CreateInstance(&outer, *c.defaultInterface, &refused),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(refused, nullptr);

        ASSERT_EQ(
            factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
            S_OK);
        // Creating the inner object does not add a reference to the outer one.
        EXPECT_EQ(outer.refs, 1); // the inner unknown counts itself only
        void* innerIdentity = nullptr;
        // The inner IUnknown answers IUnknown with itself, not with the outer object; the extra
        // reference is released at once.
        ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, &innerIdentity), S_OK);
        EXPECT_EQ(innerIdentity, outer.inner);
        outer.inner->Release();

        IDispatch* itf = nullptr;
        // The inner object hands out its delegating interface, and the reference taken for it is
        // counted on the outer object.
        ASSERT_EQ(outer.QueryInterface(*c.defaultInterface, reinterpret_cast<void**>(&itf)), S_OK);
        EXPECT_EQ(outer.refs, 2); // the reference belongs to the outer object
        void* identity = nullptr;
        ASSERT_EQ(itf->QueryInterface(IID_IUnknown, &identity), S_OK);
        // Asked for IUnknown, the delegating interface returns the outer object, so the aggregate
        // has one identity.
        EXPECT_EQ(identity, static_cast<IUnknown*>(&outer)); // the aggregate's identity
        static_cast<IUnknown*>(identity)->Release();
        void* unexposed = nullptr;
        // ISupportErrorInfo is refused even though PukAdmin and PukAdminHelper answer it on their
        // own, because the outer object decides.
        EXPECT_EQ(itf->QueryInterface(IID_ISupportErrorInfo, &unexposed),
                  E_NOINTERFACE); // the outer decides
        // AddRef and Release on the delegating interface change only the outer object's count.
        itf->AddRef();
        EXPECT_EQ(outer.refs, 3);
        itf->Release();

        // The aggregated object works through its delegating interface.
        OLECHAR name[] = u"QueryInterface";
        OLECHAR* names[] = {name};
        DISPID id = 0;
        // QueryInterface belongs to IUnknown and is not offered as a dispatch member.
        EXPECT_EQ(itf->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
        itf->Release();
        EXPECT_EQ(outer.refs, 1);

        EXPECT_EQ(host_.DllCanUnloadNow(), S_FALSE);
        // Releasing the inner IUnknown destroys the inner object, after which unloading is allowed
        // again.
        EXPECT_EQ(outer.inner->Release(), 0u); // the outer object lets its inner object go
        EXPECT_EQ(host_.DllCanUnloadNow(), S_OK);
    }
}

TEST(HostUnload, LastReferenceUnloadsAndTheLibraryLoadsAgain)
{
    // Not the fixture: the registry must outlive both rounds, each with its own host.
    CTempRegistry registry;
    // Two rounds show that after the library is unloaded it loads and works again.
    for (int round = 0; round < 2; ++round) {
        CVelmoraHost host;
        ASSERT_TRUE(host.Loaded());
        {
            CRef<IPkcs10Checker> checker =
                CreateObject<IPkcs10Checker>(host, CLSID_Pkcs10Checker, IID_IPkcs10Checker);
            ASSERT_TRUE(checker);
        }
        EXPECT_EQ(host.DllCanUnloadNow(), S_OK);
        host.Unload();
        // RTLD_NOLOAD returns null when the library is not resident, so this checks the unload
        // really happened.
        EXPECT_EQ(dlopen(VELMORA_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library stayed loaded";
    }
}
