// The operator's PUK and the card's: Compute, given the serial number, DP and
// JN of a card personalised on a SoftHSM2 token, returns the PUK that the
// card's security officer logs in with, and that PukAdmin.OpenSession derives
// on the card (its SwitchPuk logs in with it).
#include "card_fixture.h"
#include "velmora/velmora.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace Kestrav::Platform::Security::Crypto::Velmora {
namespace {

using VelmoraTest::CTempFolder;
using VelmoraTest::PukHelperData;
using VelmoraTest::RunCommand;

std::string Ascii(BSTR text)
{
    std::string out;
    for (UINT i = 0; text != nullptr && i < SysStringLen(text); ++i)
        out += static_cast<char>(text[i]);
    return out;
}

BSTR NewBstr(const std::string& ascii)
{
    std::basic_string<OLECHAR> wide(ascii.begin(), ascii.end());
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

template <class T>
T* Create(const CLSID& clsid, const IID& iid)
{
    IClassFactory* factory = nullptr;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    T* object = nullptr;
    if (factory != nullptr) {
        EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)), S_OK);
        factory->Release();
    }
    return object;
}

TEST(CardCrossCheck, ComputeGivesThePukTheCardLogsInWith)
{
    CTempFolder dir;
    const std::string conf = dir.File("softhsm2.conf");
    VelmoraTest::WriteFile(
        conf,
        "directories.tokendir = " + dir.File("tokens") +
            "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n");
    const std::string env = "SOFTHSM2_CONF='" + conf + "' ";
    const std::string token = std::string(" --module ") + VELMORA_SOFTHSM2_MODULE + " --token card";
    RunCommand("mkdir '" + dir.File("tokens") + "'");
    RunCommand(env + VELMORA_SOFTHSM2_UTIL +
               " --init-token --free --label card --so-pin 12345678 --pin 1234 >/dev/null");
    RunCommand("openssl rsa -in '" + PukHelperData("card-key.pem") +
               "' -traditional -outform DER -out '" + dir.File("issuer.der") + "' 2>/dev/null");
    std::istringstream printed(RunCommand(env + VELMORA_PERSONALISE_TOOL + " personalise" + token +
                                          " --so-pin 12345678 --issuer-key '" +
                                          dir.File("issuer.der") + "'"));
    std::string word, serial, autoPuk;
    printed >> word >> serial >> word >> word >> autoPuk;
    ASSERT_FALSE(serial.empty());

    // The issuing side's records of the card: DP made again with the card key, JN.
    const VelmoraTest::CardValues card = VelmoraTest::MakeCard(dir, serial);
    IPukAdminHelper* helper = Create<IPukAdminHelper>(CLSID_PukAdminHelper, IID_IPukAdminHelper);
    ASSERT_NE(helper, nullptr);
    BSTR s = NewBstr(serial), dp = NewBstr(card.dp), jn = NewBstr(card.jn), puk = nullptr;
    ASSERT_EQ(helper->Compute(s, dp, jn, &puk), S_OK);
    const std::string computed = Ascii(puk);
    SysFreeString(s);
    SysFreeString(dp);
    SysFreeString(jn);
    SysFreeString(puk);
    helper->Release();

    // It is the security-officer PIN personalisation installed: it logs in
    // (a delete of nothing needs the login), and another PIN does not.
    EXPECT_EQ(computed, autoPuk);
    RunCommand(env + VELMORA_PERSONALISE_TOOL + " delete" + token + " --so-pin-base64 " + computed +
               " --label zz >/dev/null");
    RunCommand(env + VELMORA_PERSONALISE_TOOL + " delete" + token +
                   " --so-pin-base64 AAAAAAAAAAA= --label zz >/dev/null 2>&1",
               1);

    // The card side: OpenSession derives its PUK, SwitchPuk logs in with it.
    VelmoraTest::WriteFile(dir.File("reader.control"),
                           std::string("backend ") + VELMORA_SOFTHSM2_MODULE + "\nbackend-conf " +
                               conf + "\n");
    ::setenv("VELMORA_TEST_READER_CONTROL", dir.File("reader.control").c_str(), 1);
    IPukAdmin* admin = Create<IPukAdmin>(CLSID_PukAdmin, IID_IPukAdmin);
    ASSERT_NE(admin, nullptr);
    BSTR module = NewBstr(VELMORA_TEST_READER_MODULE), next = NewBstr("24681357");
    ASSERT_EQ(admin->put_DefaultCryptoLibrary(module), S_OK);
    ASSERT_EQ(admin->OpenSession(), S_OK);
    EXPECT_EQ(admin->SwitchPuk(next), S_OK);
    admin->CloseSession();
    admin->Release();
    SysFreeString(module);
    SysFreeString(next);
    RunCommand(env + VELMORA_PERSONALISE_TOOL + " delete" + token +
               " --so-pin 24681357 --label zz >/dev/null");
}

} // namespace
} // namespace Kestrav::Platform::Security::Crypto::Velmora
