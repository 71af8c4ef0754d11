// An example host of the Velmora library: creates the PUK helper and the
// request checker through their class factories, calls them through their
// vtables and late-bound through IDispatch, and reads the error record of a
// failing call. It uses nothing but the installed public headers.
#include <velmora/velmora.h>

#include <cstdio>
#include <string>

namespace vm = Kestrav::Platform::Security::Crypto::Velmora;

namespace {

// Automation strings are UTF-16; this example passes ASCII only.
vm::BSTR NewString(const char* text)
{
    std::u16string wide(text, text + std::char_traits<char>::length(text));
    return vm::SysAllocStringLen(wide.data(), static_cast<vm::UINT>(wide.size()));
}

std::string Narrow(vm::BSTR text)
{
    std::string out;
    for (vm::UINT i = 0; text != nullptr && i < vm::SysStringLen(text); ++i)
        out += static_cast<char>(text[i] < 0x80 ? text[i] : '?');
    return out;
}

template <class T>
T* CreateObject(const vm::CLSID& clsid, const vm::IID& iid)
{
    vm::IClassFactory* factory = nullptr;
    if (vm::FAILED(vm::DllGetClassObject(clsid, vm::IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    T* object = nullptr;
    factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
    factory->Release();
    return object;
}

// Prints the thread's error record, as a host shows a failure.
void PrintErrorRecord(vm::HRESULT hr)
{
    std::printf("  failed with 0x%08X", static_cast<unsigned>(hr));
    vm::IErrorInfo* record = nullptr;
    if (vm::GetErrorInfo(0, &record) == vm::S_OK && record != nullptr) {
        vm::BSTR description = nullptr, source = nullptr;
        record->GetDescription(&description);
        record->GetSource(&source);
        std::printf(": %s (source: %s)", Narrow(description).c_str(),
                    source ? Narrow(source).c_str() : "none, the classes are not registered");
        vm::SysFreeString(description);
        vm::SysFreeString(source);
        record->Release();
    }
    std::printf("\n");
}

} // namespace

int main()
{
    int failures = 0;

    // 1. Early binding: the vtable of IPukAdminHelper.
    vm::IPukAdminHelper* helper = CreateObject<vm::IPukAdminHelper>(vm::CLSID_PukAdminHelper, vm::IID_IPukAdminHelper);
    if (helper == nullptr) {
        std::printf("cannot create Velmora.PukAdminHelper\n");
        return 1;
    }
    vm::BSTR puk = nullptr;
    if (vm::SUCCEEDED(helper->Generate(8, &puk)) && vm::SysStringLen(puk) == 8) {
        std::printf("Generate(8) through the vtable: a PUK of %u digits\n", vm::SysStringLen(puk));
    } else {
        ++failures;
    }
    vm::SysFreeString(puk);

    // 2. A failing call: the result and the thread's error record.
    vm::BSTR serial = NewString("VLM0001"), dp = NewString("not*base64"), jn = NewString("");
    vm::BSTR result = nullptr;
    std::printf("Compute with a DP that is not Base64:\n");
    vm::HRESULT hr = helper->Compute(serial, dp, jn, &result);
    PrintErrorRecord(hr);
    if (hr != vm::E_INVALIDARG || result != nullptr) ++failures;
    vm::SysFreeString(serial);
    vm::SysFreeString(dp);
    vm::SysFreeString(jn);

    // 3. Late binding, as a script host: find the member by name, Invoke it.
    vm::IDispatch* dispatch = nullptr;
    helper->QueryInterface(vm::IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    std::u16string name = u"generate"; // names match without regard to case
    vm::OLECHAR* names[] = {name.data()};
    vm::DISPID id = 0;
    if (dispatch != nullptr && vm::SUCCEEDED(dispatch->GetIDsOfNames(vm::IID_NULL, names, 1, 0, &id))) {
        vm::VARIANT argument, value;
        vm::VariantInit(&argument);
        vm::VariantInit(&value);
        argument.vt = vm::VT_BSTR; // a script passes what it holds: a numeric string is coerced
        argument.bstrVal = NewString("6");
        vm::DISPPARAMS params{&argument, nullptr, 1, 0};
        hr = dispatch->Invoke(id, vm::IID_NULL, 0, vm::DISPATCH_METHOD, &params, &value, nullptr, nullptr);
        if (vm::SUCCEEDED(hr) && value.vt == vm::VT_BSTR) {
            std::printf("Invoke(DISPID %d, \"6\"): a PUK of %u digits\n", id, vm::SysStringLen(value.bstrVal));
        } else {
            ++failures;
        }
        vm::VariantClear(&argument);
        vm::VariantClear(&value);
    } else {
        ++failures;
    }
    if (dispatch != nullptr) dispatch->Release();
    helper->Release();

    // 4. The request checker: a text that is no Base64 is refused with a code.
    vm::IPkcs10Checker* checker = CreateObject<vm::IPkcs10Checker>(vm::CLSID_Pkcs10Checker, vm::IID_IPkcs10Checker);
    if (checker != nullptr) {
        vm::BSTR request = NewString("not a request");
        vm::EPkcs10CheckResult check = vm::chkOK;
        hr = checker->CheckEnroll(request, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, vm::VARIANT_TRUE, &check);
        std::printf("CheckEnroll on a text that is no Base64: result %d (chkInvalidB64 is 1)\n", check);
        if (hr != vm::S_OK || check != vm::chkInvalidB64) ++failures;
        vm::SysFreeString(request);
        checker->Release();
    } else {
        ++failures;
    }

    if (failures == 0)
        std::printf("example host: all calls behaved as expected\n");
    else
        std::printf("example host: %d calls did not behave as expected\n", failures);
    return failures == 0 ? 0 : 1;
}
