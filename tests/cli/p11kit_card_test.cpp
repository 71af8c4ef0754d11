// A standard token as the card: SoftHSM2 with two tokens (and its free
// slot) is no single card, but p11-kit exports exactly one of its tokens
// ("p11-kit server --provider MODULE pkcs11:token=LABEL") and the card
// command loads p11-kit-client.so. No test reader module here: the PIN
// record is replaced on SoftHSM2 itself.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using namespace VelmoraTest;

class P11KitCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(std::string(VELMORA_P11_KIT).empty())
            << "p11-kit is not installed (scripts/install-deps.sh)";
        ASSERT_FALSE(std::string(VELMORA_P11_KIT_CLIENT).empty())
            << "p11-kit-client.so not found (p11-kit-modules)";
        std::ofstream(dir_.File("softhsm2.conf"))
            << "directories.tokendir = " << dir_.Path() << "/tokens\n"
            << "objectstore.backend = file\nlog.level = ERROR\n"
            << "slots.removable = false\n";
        env_ = "SOFTHSM2_CONF=" + Quote(dir_.File("softhsm2.conf")) +
            " VELMORA_REGISTRY=" + Quote(dir_.File("registry")) + " ";
        ASSERT_EQ(Shell(dir_, "mkdir " + Quote(dir_.File("tokens"))).status, 0);
        for (const char* label : {"card", "other"}) {
            ASSERT_EQ(Shell(dir_,
                            env_ + VELMORA_SOFTHSM2_UTIL + " --init-token --free --label " + label +
                                " --so-pin 12345678 --pin 1234")
                          .status,
                      0);
        }
        ASSERT_EQ(Shell(dir_,
                        "openssl x509 -in " + Quote(PukHelperData("holder-1024.pem")) +
                            " -outform DER -out " + Quote(dir_.File("holder.der")) +
                            " && openssl rsa -in " + Quote(PukHelperData("card-key.pem")) +
                            " -traditional -outform DER -out " + Quote(dir_.File("issuer.der")))
                      .status,
                  0);
        std::ofstream(dir_.File("tool-secrets")) << "12345678\nfirst\n1111\n";
        CliResult p =
            Shell(dir_,
                  env_ + Quote(VELMORA_PERSONALISE_TOOL) + " personalise --module " +
                      VELMORA_SOFTHSM2_MODULE + " --token card --so-pin-fd 3 --issuer-key " +
                      Quote(dir_.File("issuer.der")) + " --certificate " +
                      Quote(dir_.File("holder.der")) + " --user ann --password-fd 3 --pin-fd 3 3<" +
                      Quote(dir_.File("tool-secrets")));
        ASSERT_EQ(p.status, 0) << p.err;
        std::istringstream lines(p.out);
        std::string word;
        lines >> word >> serial_;
    }

    void TearDown() override
    {
        if (serverPid_ > 0)
            ::kill(serverPid_, SIGTERM);
    }

    // Starts p11-kit's server for one token of SoftHSM2; the client module
    // finds it through P11_KIT_SERVER_ADDRESS.
    void Serve(const std::string& uri)
    {
        CliResult r = Shell(dir_,
                            env_ + VELMORA_P11_KIT + " server -s -t 300 -n " +
                                Quote(dir_.File("p11kit.sock")) + " --provider " +
                                VELMORA_SOFTHSM2_MODULE + " " + Quote(uri));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::size_t pid = r.out.find("P11_KIT_SERVER_PID=");
        ASSERT_NE(pid, std::string::npos) << r.out;
        serverPid_ = std::stoi(r.out.substr(pid + std::strlen("P11_KIT_SERVER_PID=")));
        const std::size_t address = r.out.find("P11_KIT_SERVER_ADDRESS=");
        ASSERT_NE(address, std::string::npos) << r.out;
        const std::size_t end = r.out.find(';', address);
        clientEnv_ = env_ + "P11_KIT_SERVER_ADDRESS=" +
            Quote(r.out.substr(address + std::strlen("P11_KIT_SERVER_ADDRESS="),
                               end - address - std::strlen("P11_KIT_SERVER_ADDRESS="))) +
            " ";
        // The server answers from a child it forks after printing its
        // address: until that child listens, the client module sees no slot.
        // Wait for the socket (a busy machine can take a while).
        for (int i = 0; i < 500 && !std::filesystem::exists(dir_.File("p11kit.sock")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(dir_.File("p11kit.sock")))
            << "p11-kit server did not start";
    }

    CliResult Card(std::vector<std::string> args, const std::string& secrets = "")
    {
        args.insert(args.begin(), {"card", "--module", VELMORA_P11_KIT_CLIENT});
        std::string redirection;
        if (!secrets.empty()) {
            std::ofstream(dir_.File("secrets")) << secrets;
            redirection = "3<" + Quote(dir_.File("secrets"));
        }
        return Velmora(dir_, args, redirection, clientEnv_);
    }

    CTempFolder dir_;
    std::string env_, clientEnv_, serial_;
    int serverPid_ = 0;
};

TEST_F(P11KitCard, OneExportedTokenIsTheCardAndItsPinRecordIsReplaced)
{
    // SoftHSM2 itself shows two tokens and a free slot: no single card.
    CliResult r = Velmora(dir_, {"card", "--module", VELMORA_SOFTHSM2_MODULE, "info"}, "", env_);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("0x80000003"), std::string::npos) << r.err;

    Serve("pkcs11:token=card");
    // A server that has only just started can still show no token to its
    // first client on a busy machine; give it a few seconds to serve it.
    r = Card({"info"});
    for (int i = 0; i < 20 && r.err.find("0x80000002") != std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        r = Card({"info"});
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("serial: " + serial_), std::string::npos) << r.out;

    // Switch the PUK, then unblock twice: each unblock rewrites the PIN
    // record, which SoftHSM2 only lets the card replace.
    r = Card({"switch-puk", "--new-puk-fd", "3"}, "55554444\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = Card({"unblock", "--user", "ann", "--puk-fd", "3", "--password-fd", "3", "--pin-fd", "3"},
             "55554444\nsecond\n2222\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = Card({"unblock", "info", "--user", "ann", "--puk-fd", "3", "--password-fd", "3", "--pin-fd",
              "3"},
             "55554444\nthird\n3333\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("PUK: chosen by the holder (switched)"), std::string::npos) << r.out;
    // A new session reads the replaced record and verifies the card again.
    r = Card({"info"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(P11KitCard, AnUninitialisedOrUnknownTokenIsNoCard)
{
    Serve("pkcs11:token=nothing-of-that-name");
    CliResult r = Card({"info"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("0x80000002"), std::string::npos) << r.err;
}

} // namespace
