// The PukAdminHelper object when the system's random source fails: Generate
// and Encode fail with E_FAIL and a record instead of answering from a
// guessable stream, in a process that never had entropy and in a forked
// child whose draw fails while its parent goes on. getrandom fails from the
// start of the process (entropy_switch.c, preloaded) until a test turns the
// source on; the tests run in file order when run in one process.
#include "pukhelper/openssl_support.h"
#include "velmora/velmora.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {
namespace {

using VelmoraTest::CTempFolder;
using VelmoraTest::ReadFile;

constexpr char kUnavailable[] = "The system's random source is unavailable";

void EntropyOn() { ::setenv("VELMORA_TEST_ENTROPY", "1", 1); }

void EntropyOff() { ::unsetenv("VELMORA_TEST_ENTROPY"); }

std::string Utf8(BSTR text)
{
    std::string out;
    for (UINT i = 0; text != nullptr && i < SysStringLen(text); ++i)
        out += static_cast<char>(text[i]);
    return out;
}

BSTR Ascii(const std::string& text)
{
    const std::u16string wide(text.begin(), text.end());
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

struct Record {
    bool present = false;
    std::string description, source;
    GUID iid{};
};

Record TakeRecord()
{
    Record r;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr)
        return r;
    r.present = true;
    BSTR text = nullptr;
    info->GetDescription(&text);
    r.description = Utf8(text);
    SysFreeString(text);
    text = nullptr;
    info->GetSource(&text);
    r.source = Utf8(text);
    SysFreeString(text);
    info->GetGUID(&r.iid);
    info->Release();
    return r;
}

// The Base64 body of a PEM certificate.
std::string CertificateText(const std::string& file)
{
    const std::string pem =
        ReadFile(std::string(VELMORA_SOURCE_DIR) + "/tests/pukhelper/data/" + file);
    std::string body;
    for (std::size_t pos = 0; pos < pem.size();) {
        std::size_t end = pem.find('\n', pos);
        if (end == std::string::npos)
            end = pem.size();
        if (pem.compare(pos, 5, "-----") != 0)
            body += pem.substr(pos, end - pos);
        pos = end + 1;
    }
    return body;
}

class HelperWithoutEntropy : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registryDir_ = new CTempFolder;
        ::setenv("VELMORA_REGISTRY", registryDir_->File("registry").c_str(), 1);
        ASSERT_EQ(DllRegisterServer(), S_OK);
    }
    static void TearDownTestSuite()
    {
        delete registryDir_;
        registryDir_ = nullptr;
    }
    void SetUp() override
    {
        IClassFactory* factory = nullptr;
        ASSERT_EQ(DllGetClassObject(CLSID_PukAdminHelper, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)),
                  S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPukAdminHelper,
                                          reinterpret_cast<void**>(&helper_)),
                  S_OK);
        factory->Release();
        SetErrorInfo(0, nullptr);
        certificate_ = Ascii(CertificateText("holder-1024.pem"));
        puk_ = Ascii("12345678");
    }
    void TearDown() override
    {
        SysFreeString(certificate_);
        SysFreeString(puk_);
        if (helper_)
            helper_->Release();
    }

    // Generate(16) as text, or the failure as "<hex HRESULT> <description>".
    std::string Generate16()
    {
        BSTR out = nullptr;
        const HRESULT hr = helper_->Generate(16, &out);
        std::string text = Utf8(out);
        SysFreeString(out);
        if (FAILED(hr)) {
            char code[16];
            std::snprintf(code, sizeof code, "%08X ", static_cast<unsigned>(hr));
            text = code + TakeRecord().description;
        }
        return text;
    }

    IPukAdminHelper* helper_ = nullptr;
    BSTR certificate_ = nullptr;
    BSTR puk_ = nullptr;
    static CTempFolder* registryDir_;
};

CTempFolder* HelperWithoutEntropy::registryDir_ = nullptr;

TEST_F(HelperWithoutEntropy, GenerateAndEncodeFailWithARecordUntilEntropyArrives)
{
    BSTR out = reinterpret_cast<BSTR>(this);
    EXPECT_EQ(helper_->Generate(8, &out), E_FAIL);
    Record record = TakeRecord();
    EXPECT_TRUE(record.present);
    EXPECT_EQ(record.description, kUnavailable);
    EXPECT_EQ(record.source, "Velmora.PukAdminHelper.1");
    EXPECT_TRUE(record.iid == IID_IPukAdminHelper);

    EXPECT_EQ(helper_->Encode(puk_, certificate_, &out), E_FAIL);
    record = TakeRecord();
    EXPECT_EQ(record.description, kUnavailable);
    EXPECT_EQ(record.source, "Velmora.PukAdminHelper.1");
    EXPECT_TRUE(record.iid == IID_IPukAdminHelper);
    EXPECT_EQ(out, reinterpret_cast<BSTR>(this)) << "a failed call wrote its output";

    // What the arguments get wrong is still reported first.
    BSTR tooLong = Ascii(std::string(87, '1'));
    EXPECT_EQ(helper_->Encode(tooLong, certificate_, &out), E_INVALIDARG);
    EXPECT_EQ(TakeRecord().description, "Invalid PUK");
    SysFreeString(tooLong);
    EXPECT_EQ(helper_->Generate(-1, &out), E_OUTOFMEMORY);
    EXPECT_FALSE(TakeRecord().present);

    // Through IDispatch the record reaches EXCEPINFO.
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(helper_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    std::u16string name = u"Generate";
    OLECHAR* names[] = {name.data()};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    VARIANT size;
    VariantInit(&size);
    size.vt = VT_I4;
    size.lVal = 8;
    DISPPARAMS params{&size, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT argError = 0;
    EXPECT_EQ(
        dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, &argError),
        DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_FAIL);
    EXPECT_EQ(Utf8(exception.bstrDescription), kUnavailable);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    dispatch->Release();

    // The source comes back: the next call retries it and succeeds.
    EntropyOn();
    ASSERT_EQ(helper_->Generate(8, &out), S_OK);
    EXPECT_EQ(SysStringLen(out), 8u);
    SysFreeString(out);
    ASSERT_EQ(helper_->Encode(puk_, certificate_, &out), S_OK);
    EXPECT_EQ(SysStringLen(out), 172u);
    SysFreeString(out);
}

// The parent has entropy; its forked child's draw fails. The child's
// Generate and Encode fail (they must not hand out the parent's next PUK);
// once the child's source works it gets PUKs of its own, never the parent's.
TEST_F(HelperWithoutEntropy, ForkedChildWithoutEntropyFailsWhileItsParentGoesOn)
{
    EntropyOn();
    ASSERT_EQ(Generate16().size(), 16u);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EntropyOff();
        std::string report = Generate16() + "\n";
        BSTR out = nullptr;
        const HRESULT encoded = helper_->Encode(puk_, certificate_, &out);
        SysFreeString(out);
        report += encoded == E_FAIL && TakeRecord().description == kUnavailable
            ? "encode refused\n"
            : "encode answered\n";
        EntropyOn();
        report += Generate16() + "\n";
        const bool sent =
            write(pipeEnds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        _exit(sent ? 0 : 1);
    }
    close(pipeEnds[1]);
    const std::string parentPuk = Generate16();
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_EQ(parentPuk.size(), 16u) << parentPuk;
    const std::string childPukAfterwards =
        report.substr(report.rfind('\n', report.size() - 2) + 1, 16);
    EXPECT_EQ(report,
              std::string("80004005 ") + kUnavailable + "\nencode refused\n" + childPukAfterwards +
                  "\n");
    EXPECT_EQ(childPukAfterwards.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(childPukAfterwards, parentPuk);
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora
