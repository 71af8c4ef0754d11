// The PukAdminHelper object as a host sees it: members through the vtable
// and through IDispatch::Invoke, argument conversion, and the error record
// of every failure (text, source, interface), with the classes registered
// in a registry of the test's own.
#include "card_fixture.h"
#include "velmora/velmora.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {
namespace {

using VelmoraTest::CTempFolder;
using VelmoraTest::PukHelperData;
using VelmoraTest::ReadFile;

// Keeps only the low byte of each UTF-16 code unit, so the result matches the text only for ASCII,
// which holds for the descriptions, sources and Base64 compared here; a null BSTR gives an empty
// string.
std::string Utf8(BSTR text)
{
    std::string out;
    for (UINT i = 0; text != nullptr && i < SysStringLen(text); ++i)
        out += static_cast<char>(text[i]);
    return out;
}

// An owned BSTR made from ASCII or UTF-16 text.
struct Bstr {
    // SysAllocStringLen takes the length explicitly, so embedded zero characters survive into the
    // BSTR.
    explicit Bstr(const std::basic_string<OLECHAR>& text)
        : value(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
    }
    // Widens byte by byte, one code unit per char, so only ASCII input keeps its meaning;
    // non-ASCII text goes through the UTF-16 constructor instead.
    explicit Bstr(const std::string& ascii)
        : Bstr(std::basic_string<OLECHAR>(ascii.begin(), ascii.end()))
    {
    }
    // Copying is deleted so exactly one Bstr frees each string; the VARIANTs built by Text only
    // borrow it.
    ~Bstr() { SysFreeString(value); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR value;
};

struct Record {
    bool present = false;
    std::string description, source;
    GUID iid{};
};

// GetErrorInfo hands over the thread's record and clears it, so a second call finds nothing; the
// Generate test relies on this to see that no record was set.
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
    // Reset after the free so that a GetSource that writes nothing leaves null rather than the
    // freed description.
    text = nullptr;
    info->GetSource(&text);
    r.source = Utf8(text);
    SysFreeString(text);
    info->GetGUID(&r.iid);
    info->Release();
    return r;
}

// Joins every line that does not begin with "-----", dropping the armour lines and the newlines,
// which leaves the Base64 body as the object takes certificates.
std::string PemBody(const std::string& pem)
{
    std::string body;
    for (std::size_t pos = 0; pos < pem.size();) {
        std::size_t end = pem.find('\n', pos);
        if (end == std::string::npos)
            end = pem.size();
        // compare stops at the line's end for lines shorter than five characters, so those count
        // as body.
        if (pem.compare(pos, 5, "-----") != 0)
            body += pem.substr(pos, end - pos);
        pos = end + 1;
    }
    return body;
}

class PukAdminHelperObject : public ::testing::Test {
protected:
    // The registry path is set in the environment before DllRegisterServer runs; the folder stays
    // alive until TearDownTestSuite, so every test in the suite uses one registry.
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

    // The factory is released once the object exists; QueryInterface adds a second reference, and
    // TearDown releases both.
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
        ASSERT_EQ(helper_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_)),
                  S_OK);
        // Clears any record left on the thread so that TakeRecord later sees only what this test's
        // calls set.
        SetErrorInfo(0, nullptr);
    }
    void TearDown() override
    {
        // Either pointer can still be null when an ASSERT in SetUp returned early.
        if (dispatch_)
            dispatch_->Release();
        if (helper_)
            helper_->Release();
    }

    // Invokes a member by name with string arguments (given in order).
    HRESULT Invoke(const OLECHAR* name, const std::vector<VARIANT>& argsInOrder, VARIANT& result,
                   EXCEPINFO& exception)
    {
        // Copied into a mutable buffer because GetIDsOfNames takes non-const name pointers.
        std::basic_string<OLECHAR> member = name;
        OLECHAR* names[] = {member.data()};
        DISPID id = 0;
        EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        // IDispatch expects rgvarg last argument first, so Compute(serial, dp, jn) goes in as jn,
        // dp, serial.
        std::vector<VARIANT> reversed(argsInOrder.rbegin(), argsInOrder.rend());
        // No named arguments: the name array is null and its count zero.
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        UINT argError = 0;
        return dispatch_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception,
                                 &argError);
    }

    // The VARIANT borrows the BSTR and must neither outlive the Bstr nor be passed to
    // VariantClear, or the string would be freed twice.
    static VARIANT Text(const Bstr& text)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = text.value; // stays owned by the Bstr
        return v;
    }

    IPukAdminHelper* helper_ = nullptr;
    IDispatch* dispatch_ = nullptr;
    static CTempFolder* registryDir_;
};

CTempFolder* PukAdminHelperObject::registryDir_ = nullptr;

// Every message of the helper, through the vtable and through Invoke.
TEST_F(PukAdminHelperObject, EveryFailureCarriesItsRecordThroughVtableAndInvoke)
{
    CTempFolder dir;
    // The two serials differ in their last digit, so other.dp is a well-formed signature that
    // passes the Base64 and key checks and fails only at verification.
    const VelmoraTest::CardValues card = VelmoraTest::MakeCard(dir, "VLM0001234567890");
    const VelmoraTest::CardValues other = VelmoraTest::MakeCard(dir, "VLM0001234567891");
    const std::string cert = PemBody(ReadFile(PukHelperData("holder-1024.pem")));

    // In the first case both DP and JN are malformed, yet DP is reported, so DP is checked first.
    // 87 sevens is one byte over the 86 that OAEP allows for a 1024-bit key (128 - 42).
    struct Case {
        const OLECHAR* member;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {OLESTR("Compute"), {card.serial, "AAAA*AAA", "!!"}, "Invalid DP"},
        {OLESTR("Compute"), {card.serial, card.dp, "not base64!"}, "Invalid JN"},
        {OLESTR("Compute"), {card.serial, other.dp, card.jn}, "Card signature is invalid"},
        {OLESTR("Encode"), {"12345678", "-----BEGIN CERTIFICATE-----"}, "Invalid certificate"},
        {OLESTR("Encode"), {std::string(87, '7'), cert}, "Invalid PUK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Held through unique_ptr because Bstr can be neither copied nor moved, and each BSTR must
        // stay valid while the variants below borrow it.
        std::vector<std::unique_ptr<Bstr>> args;
        for (const auto& a : c.args)
            args.push_back(std::make_unique<Bstr>(a));

        // Any non-null value that is not a real string will do; after the failing call it must
        // come back unchanged, proving nothing was written.
        BSTR out = reinterpret_cast<BSTR>(this); // a sentinel that must stay
        const HRESULT hr = c.member == std::basic_string<OLECHAR>(OLESTR("Compute"))
            ? helper_->Compute(args[0]->value, args[1]->value, args[2]->value, &out)
            : helper_->Encode(args[0]->value, args[1]->value, &out);
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_EQ(out, reinterpret_cast<BSTR>(this));
        // Taking the record here leaves the thread without one before the Invoke path runs.
        const Record record = TakeRecord();
        ASSERT_TRUE(record.present);
        EXPECT_EQ(record.description, c.message);
        EXPECT_EQ(record.source, "Velmora.PukAdminHelper.1");
        EXPECT_TRUE(record.iid == IID_IPukAdminHelper);

        std::vector<VARIANT> variants;
        for (const auto& a : args)
            variants.push_back(Text(*a));
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception{};
        // Through Invoke a failure is DISP_E_EXCEPTION, with the method's own HRESULT in scode and
        // the same description and source.
        EXPECT_EQ(Invoke(c.member, variants, result, exception), DISP_E_EXCEPTION);
        EXPECT_EQ(exception.scode, E_INVALIDARG);
        EXPECT_EQ(Utf8(exception.bstrDescription), c.message);
        EXPECT_EQ(Utf8(exception.bstrSource), "Velmora.PukAdminHelper.1");
        EXPECT_EQ(result.vt, VT_EMPTY);
        // The caller owns the EXCEPINFO strings; SysFreeString accepts null, which covers the help
        // file when none is given.
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrHelpFile);
    }
}

TEST_F(PukAdminHelperObject, TextArgumentsReachTheOperationsAsUtf8)
{
    CTempFolder dir;
    // The serial's UTF-8 bytes are what the card signature covers.
    const std::string serialUtf8 = "\xC4\x8C-7";
    const VelmoraTest::CardValues card = VelmoraTest::MakeCard(dir, serialUtf8);
    Bstr serial(std::basic_string<OLECHAR>(OLESTR("\u010C-7"))), dp(card.dp), jn(card.jn);
    BSTR puk = nullptr;
    ASSERT_EQ(helper_->Compute(serial.value, dp.value, jn.value, &puk), S_OK);
    EXPECT_EQ(Utf8(puk), card.puk);
    SysFreeString(puk);

    // Encode encrypts the UTF-8 bytes of New.
    Bstr newPuk(std::basic_string<OLECHAR>(OLESTR("\u017E1"))),
        cert(PemBody(ReadFile(PukHelperData("holder-1024.pem"))));
    BSTR cipher = nullptr;
    ASSERT_EQ(helper_->Encode(newPuk.value, cert.value, &cipher), S_OK);
    // A 1024-bit key gives a 128-byte ciphertext, and 4 * ceil(128 / 3) = 172 Base64 characters.
    EXPECT_EQ(SysStringLen(cipher), 172u);
    VelmoraTest::WriteFile(dir.File("c.b64"), Utf8(cipher));
    SysFreeString(cipher);
    // The expected bytes are split into two literals so that the '1' is not read as part of the
    // hex escape.
    EXPECT_EQ(VelmoraTest::RunCommand("openssl base64 -d -A -in '" + dir.File("c.b64") +
                                      "' | openssl pkeyutl -decrypt -inkey '" +
                                      PukHelperData("holder-1024.key") +
                                      "' -pkeyopt rsa_padding_mode:oaep"),
              "\xC5\xBE"
              "1");
}

TEST_F(PukAdminHelperObject, GenerateThroughVtableAndInvoke)
{
    BSTR puk = nullptr;
    ASSERT_EQ(helper_->Generate(8, &puk), S_OK);
    EXPECT_EQ(SysStringLen(puk), 8u);
    SysFreeString(puk);

    // No record for the sizes that cannot be had, and nothing written.
    BSTR out = reinterpret_cast<BSTR>(this);
    // Each digit draws four bytes, so 0x40000000 digits would need 2^32 bytes; both sizes are
    // refused with no error record set.
    EXPECT_EQ(helper_->Generate(-1, &out), E_OUTOFMEMORY);
    EXPECT_EQ(helper_->Generate(0x40000000, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, reinterpret_cast<BSTR>(this));
    EXPECT_FALSE(TakeRecord().present);
    EXPECT_EQ(helper_->Generate(8, nullptr), E_POINTER);

    // A script passes a numeric string.
    Bstr size(std::string("5"));
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    // The lowercase name resolves only if name lookup ignores case.
    ASSERT_EQ(Invoke(OLESTR("generate"), {Text(size)}, result, exception), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(result.bstrVal), 5u);
    // The result owns its BSTR, unlike the borrowed arguments, so VariantClear frees it.
    VariantClear(&result);
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora
