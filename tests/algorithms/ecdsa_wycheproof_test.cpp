// Project Wycheproof's ECDSA vectors for P-256 and P-384, run from their
// JSON files: every verdict must match. The files have no "acceptable"
// verdicts (each case is valid or invalid); the test fails if one appears,
// so that its outcome gets decided and written down here.
//
// Every group's key is read from its SubjectPublicKeyInfo and, as a second
// path, from its point in compressed form (02 / 03 || X), which must give
// the same point. Message digests come from the library's own SHA-2.
#include "quillet/digest_algorithm.h"
#include "quillet/ecdsa.h"

#include "support/json_value.h"
#include "support/rsa_test_support.h"
#include "support/vector_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Kestrav::Platform::Security::Crypto::Quillet;
using namespace VelmoraTest;

bool FindHash(const std::string& name, EDigestAlgorithm& out)
{
    if (name == "SHA-256")
        out = EDigestAlgorithm::sha256;
    else if (name == "SHA-384")
        out = EDigestAlgorithm::sha384;
    else if (name == "SHA-512")
        out = EDigestAlgorithm::sha512;
    else
        return false;
    return true;
}

Bytes Digest(EDigestAlgorithm md, const Bytes& message)
{
    Bytes out(DigestAlgorithmSize(md));
    ComputeDigest(md, message.data(), static_cast<uint32_t>(message.size()), out.data());
    return out;
}

struct SFile {
    const char* name;
    EEcCurve curve;
    int tests; // numberOfTests of the file
};

class EcdsaWycheproof : public ::testing::TestWithParam<SFile> { };

TEST_P(EcdsaWycheproof, EveryVerdictAgrees)
{
    const SFile& file = GetParam();
    JsonValue root;
    ASSERT_TRUE(LoadJsonFile(VectorPath(std::string("wycheproof-modern/") + file.name), root));
    ASSERT_EQ(root["numberOfTests"].Int(), file.tests);

    int run = 0;
    for (const JsonValue& group : root["testGroups"].Items()) {
        EDigestAlgorithm md = EDigestAlgorithm::sha256;
        ASSERT_TRUE(FindHash(group["sha"].Text(), md)) << group["sha"].Text();
        const Bytes spki = Hex(group["publicKeyDer"].Text());
        const Bytes point = Hex(group["publicKey"]["uncompressed"].Text());

        CEcPublicKey key;
        ASSERT_TRUE(key.ReadSubjectPublicKeyInfo(spki.data(), static_cast<uint32_t>(spki.size())))
            << group["publicKeyDer"].Text();
        EXPECT_EQ(key.GetCurve(), file.curve);
        CBuffer exported;
        key.ExportPoint(exported);
        EXPECT_EQ(ToBytes(exported), point);

        // The same point from its compressed form.
        Bytes compressed(point.begin(), point.begin() + 1 + (point.size() - 1) / 2);
        compressed[0] = static_cast<uint8_t>(0x02 | (point.back() & 1));
        CEcPublicKey fromCompressed;
        ASSERT_TRUE(fromCompressed.ReadPoint(file.curve, compressed.data(),
                                             static_cast<uint32_t>(compressed.size())));
        fromCompressed.ExportPoint(exported);
        EXPECT_EQ(ToBytes(exported), point);

        for (const JsonValue& test : group["tests"].Items()) {
            ++run;
            const std::string& result = test["result"].Text();
            ASSERT_TRUE(result == "valid" || result == "invalid")
                << "tc " << test["tcId"].Int() << ": decide and document " << result;
            const Bytes digest = Digest(md, Hex(test["msg"].Text()));
            const Bytes sig = Hex(test["sig"].Text());
            const EPKResult verified =
                key.Verify(digest.data(), static_cast<uint32_t>(digest.size()), sig.data(),
                           static_cast<uint32_t>(sig.size()));
            EXPECT_EQ(verified == pkOK, result == "valid")
                << file.name << " tc " << test["tcId"].Int() << " (" << test["comment"].Text()
                << "): result " << verified;
        }
    }
    EXPECT_EQ(run, file.tests);
}

INSTANTIATE_TEST_SUITE_P(Files, EcdsaWycheproof,
                         ::testing::Values(SFile{"ecdsa_secp256r1_sha256_test.json", ecP256, 484},
                                           SFile{"ecdsa_secp256r1_sha512_test.json", ecP256, 554},
                                           SFile{"ecdsa_secp384r1_sha256_test.json", ecP384, 472},
                                           SFile{"ecdsa_secp384r1_sha384_test.json", ecP384, 504}),
                         [](const ::testing::TestParamInfo<SFile>& param) {
                             std::string name = param.param.name;
                             name = name.substr(0, name.find("_test"));
                             for (char& c : name) {
                                 if (c == '-' || c == '.')
                                     c = '_';
                             }
                             return name;
                         });

} // namespace
