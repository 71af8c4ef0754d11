// Runs every certificate of the published parser corpus through
// CCertificate::Decode: each must either decode or be refused, and a refusal
// must leave the object as it was. The refusals are listed below with the
// rule that makes them (docs/x509-corpus.md gives the same list); any other
// outcome fails.
//
// Inputs: nist-pkits/certs/*.crt (DER), the CERTIFICATE blocks of
// parse_certificate_unittest/*.pem, and its TBS CERTIFICATE blocks made into
// certificates. Those TBS blocks stand in placeholders (a SEQUENCE holding a
// single OCTET STRING) for the signature algorithm, the names, the key and
// the extensions; the harness puts real members in their place, so that the
// block tests the rule it was written for.
#include "quillet/base64.h"
#include "quillet/quillet.h"

#include "support/asn1_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Kestrav::Platform::Security::Crypto::Quillet;
namespace fs = std::filesystem;
using VelmoraTest::Bytes;
using VelmoraTest::Element;
using VelmoraTest::Encoded;
using VelmoraTest::ReadBytes;

namespace {

// Corpus root. LoadCorpus walks it recursively and names each input by its path relative to this
// root, and those names are the keys of kRefused and kPoliciesRead.
const std::string kCorpus = std::string(VELMORA_SOURCE_DIR) + "/tests/vectors/x509/boringssl-pki";

// Every refusal, by input name, with the first rule (in decoding order)
// that refuses it.
const std::string kP = "parse_certificate_unittest/";
// Keys include "#n" for files that hold several blocks. The rule text is only printed when a
// listed input decodes, so the keys alone decide pass or fail.
const std::map<std::string, std::string> kRefused = {
    {kP + "failed_signature_algorithm.pem",
     "not one BER element: the identifier 1F of a high tag number is taken as one octet and the "
     "next "
     "octet (81) read as a length, which then overruns the parent"},
    {kP + "cert_not_sequence.pem", "Certificate is not a SEQUENCE"},
    {kP + "cert_empty_sequence.pem", "Certificate SEQUENCE without exactly 3 members (0)"},
    {kP + "cert_missing_signature.pem", "Certificate SEQUENCE without exactly 3 members (2)"},
    {kP + "cert_data_after_signature.pem", "Certificate SEQUENCE without exactly 3 members (4)"},
    {kP + "cert_algorithm_not_sequence.pem",
     "signatureAlgorithm is not an AlgorithmIdentifier (an INTEGER)"},
    {kP + "cert_signature_not_bit_string.pem",
     "signatureAlgorithm is not an AlgorithmIdentifier (SEQUENCE { NULL }); the OCTET STRING "
     "signature "
     "would be refused next"},
    {kP + "cert_skeleton.pem#0",
     "signatureAlgorithm is not an AlgorithmIdentifier (SEQUENCE { NULL })"},
    {kP + "cert_skeleton.pem#1",
     "signatureAlgorithm is not an AlgorithmIdentifier (SEQUENCE { NULL })"},
    {kP + "signature_algorithm_null.pem",
     "signatureAlgorithm is not an AlgorithmIdentifier (SEQUENCE { NULL })"},
    {kP + "tbs_v4.pem", "version is not 0, 1 or 2 (3)"},
    {kP + "serial_not_number.pem", "serialNumber is not an INTEGER (NULL)"},
    {kP + "bad_validity.pem", "validity time not accepted: UTCTime without seconds"},
    {kP + "tbs_validity_relaxed.pem", "validity time not accepted: UTCTime without seconds"},
    {kP + "tbs_v1_extensions.pem", "extensions [3] in a version 1 certificate"},
    {kP + "tbs_v2_extensions.pem", "extensions [3] in a version 2 certificate"},
    {kP + "extensions_data_after_sequence.pem", "extensions [3] without exactly one member (2)"},
    {kP + "extensions_not_sequence.pem",
     "extensions [3] holding something other than a SEQUENCE (NULL)"},
    {kP + "tbs_v3_extensions_not_sequence.pem",
     "extensions [3] holding something other than a SEQUENCE (OCTET STRING)"},
    {kP + "tbs_v3_data_after_extensions.pem", "a member after the extensions"},
};

// The decoded certificates whose certificatePolicies extension passes
// ReadCertificatePolicies. Every other certificatePolicies extension in the
// corpus is refused because a PolicyInformation lacks its qualifiers (or,
// in bad_policy_qualifiers.pem, a qualifier lacks its value).
const std::set<std::string> kPoliciesRead = {
    kP + "cert_version3.pem#0",
    kP + "cert_version3.pem#1",
    kP + "issuer_bad_printable_string.pem",
    kP + "policy_qualifiers_empty_sequence.pem",
    kP + "subjectaltname_dns_not_ascii.pem",
    kP + "subjectaltname_general_names_empty_sequence.pem",
    kP + "subjectaltname_trailing_data.pem",
    kP + "tbs_v3_real.pem",
    "nist-pkits/certs/CPSPointerQualifierTest20EE.crt",
    "nist-pkits/certs/P1anyPolicyMapping1to2CACert.crt",
    "nist-pkits/certs/UserNoticeQualifierTest15EE.crt",
    "nist-pkits/certs/UserNoticeQualifierTest16EE.crt",
    "nist-pkits/certs/UserNoticeQualifierTest17EE.crt",
    "nist-pkits/certs/UserNoticeQualifierTest18EE.crt",
    "nist-pkits/certs/UserNoticeQualifierTest19EE.crt",
    "nist-pkits/certs/ValidPolicyMappingTest12EE.crt",
};

// One certificate to decode, either read directly from a file or built around a TBS block.
struct Input {
    std::string name; // relative file name, "#n" for the n-th block of a file
    Bytes der;
    // Both times use the same form as TimeText, so they compare as plain strings. They are empty
    // when the file states no time, and then they go unchecked.
    std::string notBefore; // the times the file states, when it does
    std::string notAfter;
};

// A base64 failure records a test failure but still returns whatever bytes the buffer holds.
Bytes FromBase64(const std::string& text)
{
    CBuffer bytes;
    EXPECT_TRUE(DecodeBase64(bytes, text.c_str()));
    return Bytes(bytes.GetData(), bytes.GetData() + bytes.GetLength());
}

// Fields are printed without zero padding, for example "2012-10-18 3:12:0". StatedTime uses the
// same format, so the two can be compared.
std::string TimeText(const CASN1Time& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u-%u-%u %u:%u:%u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// "VALIDITY NOTBEFORE: year=2012, month=10, day=18, hours=3, minutes=12, seconds=0"
std::string StatedTime(const std::string& line)
{
    unsigned y, mo, d, h, mi, s;
    // Only the text after the first colon is parsed. Anything other than all six numbers gives "",
    // and then the time is not checked.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos ||
        std::sscanf(line.c_str() + colon + 1,
                    " year=%u, month=%u, day=%u, hours=%u, minutes=%u, seconds=%u", &y, &mo, &d, &h,
                    &mi, &s) != 6)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%u-%u-%u %u:%u:%u", y, mo, d, h, mi, s);
    return text;
}

// A SEQUENCE holding a single OCTET STRING: the corpus's placeholder.
bool IsPlaceholder(const CASN1Element& element)
{
    return element.tag == Asn1Tag::Sequence && element.GetChildCount() == 1 &&
        element.GetChild(0).tag == Asn1Tag::OctetString;
}

// A certificate around a TBS CERTIFICATE block, placeholders replaced.
Bytes CompleteTbs(const Bytes& tbsBytes)
{
    // A block that does not decode as a SEQUENCE is returned as it is. It is still fed to Decode
    // and must then appear in kRefused.
    CASN1Element tbs;
    if (!tbs.Decode(tbsBytes.data(), static_cast<uint32_t>(tbsBytes.size())) ||
        tbs.tag != Asn1Tag::Sequence)
        return tbsBytes; // left as it is; it will be refused
    const CASN1Element algorithm = Element("300D06092A864886F70D0101050500");
    const CASN1Element name = Element("3000");
    const CASN1Element key = Element("301530 0D06092A864886F70D0101010500 0304003002 05");
    const uint32_t count = tbs.GetChildCount();
    // d is 1 when the first member is [0], so the other positions shift by one: d + 1 is the
    // algorithm, d + 2 and d + 4 the names, and d + 5 the key. With [0] present, the second name
    // sits at index 5.
    const uint32_t d = count > 0 && tbs.GetChild(0).tag == Asn1Tag::Context0 ? 1 : 0;
    CASN1Element completed(Asn1Tag::Sequence);
    // This defaults to the fixed algorithm, so the outer certificate has one even when the TBS has
    // fewer than d + 2 members.
    CASN1Element signature = algorithm;
    for (uint32_t i = 0; i < count; ++i) {
        CASN1Element member = tbs.GetChild(i);
        if (IsPlaceholder(member)) {
            if (i == d + 1)
                member = algorithm;
            else if (i == d + 2 || i == d + 4)
                member = name;
            else if (i == d + 5)
                member = key;
        }
        if (member.tag == Asn1Tag::Context3 && member.GetChildCount() == 1 &&
            IsPlaceholder(member.GetChild(0)))
            member = Element("A3023000"); // [3] { SEQUENCE {} }
        // The outer signatureAlgorithm copies the TBS member after substitution. A block that puts
        // a real element there therefore keeps it in both places and is judged by the rule it
        // targets.
        if (i == d + 1)
            signature = member;
        completed.Append(member);
    }
    // The outer SEQUENCE holds the completed TBS, the copied algorithm and a fixed signature
    // element, which gives the three members Decode requires.
    CASN1Element certificate(Asn1Tag::Sequence);
    certificate.Append(completed);
    certificate.Append(signature);
    certificate.Append(Element("030100"));
    return Encoded(certificate);
}

// Collects the CERTIFICATE and TBS CERTIFICATE blocks in file order. Other labels are read only
// for the times stated before them.
void ReadPemFile(const fs::path& path, const std::string& name, std::vector<Input>& inputs)
{
    std::ifstream in(path);
    std::string line;
    std::string previous;
    std::string label;
    std::string body;
    std::string notBefore;
    std::string notAfter;
    std::vector<std::pair<std::string, Bytes>> blocks;
    while (std::getline(in, line)) {
        // Removing a trailing CR lets files with CRLF line endings match the labels and decode as
        // base64.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("-----BEGIN ", 0) == 0) {
            // The label lies between "-----BEGIN " (11 characters) and the closing "-----" (5
            // characters), so 11 + 5 = 16 characters are removed.
            label = line.substr(11, line.size() - 16);
            body.clear();
            // A stated time sits on the line just before its block, which is why the previous line
            // is kept across iterations.
            if (label == "VALIDITY NOTBEFORE")
                notBefore = StatedTime(previous);
            if (label == "VALIDITY NOTAFTER")
                notAfter = StatedTime(previous);
        } else if (line.rfind("-----END ", 0) == 0) {
            if (label == "CERTIFICATE" || label == "TBS CERTIFICATE")
                blocks.emplace_back(label, FromBase64(body));
            // Clearing the label stops lines between blocks from being added to the next body.
            label.clear();
        } else if (!label.empty()) {
            body += line;
        }
        previous = line;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Input input;
        // A file with a single block keeps its plain name. Several blocks are named "#0", "#1" and
        // so on, in file order.
        input.name = blocks.size() == 1 ? name : name + "#" + std::to_string(i);
        if (blocks[i].first == "TBS CERTIFICATE") {
            input.der = CompleteTbs(blocks[i].second);
            // Only TBS blocks get times, and each one gets the last times stated anywhere in the
            // file.
            input.notBefore = notBefore;
            input.notAfter = notAfter;
        } else {
            input.der = blocks[i].second;
        }
        inputs.push_back(input);
    }
}

std::vector<Input> LoadCorpus()
{
    std::vector<Input> inputs;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    // Sorting makes the input order, and so the order of reported failures, independent of the
    // directory listing.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        const std::string name = fs::relative(path, kCorpus).generic_string();
        // Only .crt files under the first folder and .pem files under the second are read. All
        // other files are skipped.
        if (name.rfind("nist-pkits/certs/", 0) == 0 && path.extension() == ".crt")
            inputs.push_back({name, ReadBytes(path), "", ""});
        else if (name.rfind("parse_certificate_unittest/", 0) == 0 && path.extension() == ".pem")
            ReadPemFile(path, name, inputs);
    }
    return inputs;
}

// Exercises the readers above the certificate on a decoded one. Returns
// 1 when the certificate carries a certificatePolicies extension that reads,
// -1 when it carries one that is refused, 0 without one.
int WalkCertificate(const CCertificate& certificate)
{
    // Every attribute of every RDN in the issuer and the subject must be present. A
    // DirectoryString that reads must be non-empty, and one that is refused is ignored.
    for (const CASN1Element* name : {&certificate.issuer, &certificate.subject}) {
        for (uint32_t i = 0; i < name->GetChildCount(); ++i) {
            const CASN1Element rdn = GetRDN(*name, i);
            for (uint32_t j = 0; j < rdn.GetChildCount(); ++j) {
                const CAttributeTypeAndValue attribute = GetAttribute(rdn, j);
                EXPECT_TRUE(attribute.present);
                CDirectoryString text;
                if (text.Read(attribute.value)) {
                    EXPECT_GT(text.GetText().GetLength(), 0u);
                }
            }
        }
    }
    // When a certificate carries several certificatePolicies extensions, the last one sets the
    // result.
    int policiesResult = 0;
    for (uint32_t i = 0; i < certificate.extensions.GetChildCount(); ++i) {
        const CExtension extension = GetExtension(certificate.extensions, i);
        EXPECT_TRUE(extension.present);
        if (!extension.extnID.EqualsString(Oid::CertificatePolicies))
            continue;
        // The target starts with a Boolean tag, so a refusal can be checked to have left it as it
        // was.
        CASN1Element policies(Asn1Tag::Boolean);
        if (!ReadCertificatePolicies(policies, extension)) {
            EXPECT_EQ(policies.tag, Asn1Tag::Boolean);
            policiesResult = -1;
            continue;
        }
        policiesResult = 1;
        for (uint32_t p = 0; p < policies.GetChildCount(); ++p) {
            const CPolicyInformation policy = GetPolicy(policies, p);
            EXPECT_GT(policy.policyIdentifier.GetLength(), 0u);
            for (uint32_t q = 0; q < policy.policyQualifiers.GetChildCount(); ++q)
                EXPECT_GT(GetQualifier(policy, q).policyQualifierId.GetLength(), 0u);
        }
    }
    return policiesResult;
}

} // namespace

TEST(X509Corpus, EveryCertificateDecodesOrIsRefusedByARule)
{
    ASSERT_TRUE(fs::is_directory(kCorpus)) << "corpus not found at " << kCorpus;
    const std::vector<Input> inputs = LoadCorpus();
    // Stops the run with a plain message when far fewer inputs load than the corpus holds, instead
    // of reporting each listed refusal as decoding.
    ASSERT_GT(inputs.size(), 450u);

    // Each input starts from a copy of this certificate, which is decoded from a fixed file, so a
    // refusal can be shown to have changed nothing.
    CCertificate sentinel;
    {
        const Bytes der =
            ReadBytes(fs::path(VELMORA_SOURCE_DIR) / "tests/data/certs/v3-policies.der");
        CASN1Element element;
        ASSERT_TRUE(element.Decode(der.data(), static_cast<uint32_t>(der.size())));
        ASSERT_TRUE(sentinel.Decode(element));
    }

    std::set<std::string> refused;
    uint32_t decoded = 0;
    std::set<std::string> policiesRead;
    uint32_t policiesRefused = 0;
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        CASN1Element element;
        CCertificate certificate = sentinel;
        // Either step can refuse: the bytes are not one BER element, or the element is not a
        // certificate. Both count as refused.
        const bool ok = element.Decode(input.der.data(), static_cast<uint32_t>(input.der.size())) &&
            certificate.Decode(element);
        if (!ok) {
            refused.insert(input.name);
            EXPECT_TRUE(certificate.certificate == sentinel.certificate);
            EXPECT_TRUE(certificate.tbsCertificate == sentinel.tbsCertificate);
            EXPECT_TRUE(certificate.issuer == sentinel.issuer);
            EXPECT_TRUE(certificate.extensions == sentinel.extensions);
            EXPECT_EQ(certificate.version, sentinel.version);
            EXPECT_EQ(TimeText(certificate.notAfter), TimeText(sentinel.notAfter));
            continue;
        }
        ++decoded;
        // On success the certificate keeps the whole element, and its TBS is the element's first
        // child.
        EXPECT_TRUE(certificate.certificate == element);
        EXPECT_TRUE(certificate.GetTBSCertificate() == element.GetChild(0));
        if (!input.notBefore.empty()) {
            EXPECT_EQ(TimeText(certificate.notBefore), input.notBefore);
        }
        if (!input.notAfter.empty()) {
            EXPECT_EQ(TimeText(certificate.notAfter), input.notAfter);
        }
        const int policies = WalkCertificate(certificate);
        if (policies > 0)
            policiesRead.insert(input.name);
        if (policies < 0)
            ++policiesRefused;
    }

    // These two loops check both directions, so the set of refused inputs must equal the keys of
    // kRefused exactly.
    for (const std::string& name : refused)
        EXPECT_TRUE(kRefused.count(name) != 0) << name << " is refused but not listed";
    for (const auto& [name, rule] : kRefused)
        EXPECT_TRUE(refused.count(name) != 0)
            << name << " is listed as refused (" << rule << ") but decodes";
    // Set equality: every listed input must read its policies, and no other input may.
    EXPECT_EQ(policiesRead, kPoliciesRead);
    // The counts are printed for information only and are not asserted.
    std::printf("x509 corpus: %zu inputs, %u decoded, %zu refused; certificatePolicies: %zu read, "
                "%u refused\n",
                inputs.size(), decoded, refused.size(), policiesRead.size(), policiesRefused);
}
