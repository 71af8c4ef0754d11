// Fixtures of the request-checker tests: the OpenSSL-made requests and
// certificates under tests/data/checker (see scripts/gen-checker-fixtures.py)
// and small helpers to rearrange them.
#pragma once

#include "checker/pkcs10_request.h"
#include "checker/subject_values.h"
#include "quillet/asn1_element.h"
#include "quillet/base64.h"
#include "quillet/buffer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace CheckerTest {

namespace Q = Kestrav::Platform::Security::Crypto::Quillet;
namespace V = Kestrav::Platform::Security::Crypto::Velmora;

inline std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/tests/data/checker/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Base64 body of a PEM text: every line that is not an armour line, joined.
inline std::string PemBody(const std::string& pem)
{
    std::istringstream in(pem);
    std::string line, body;
    while (std::getline(in, line)) {
        if (line.rfind("-----", 0) != 0)
            body += line;
    }
    return body;
}

inline Q::CBuffer PemBytes(const std::string& pem)
{
    Q::CBuffer bytes;
    EXPECT_TRUE(Q::DecodeBase64(bytes, PemBody(pem).c_str()));
    return bytes;
}

inline std::string Base64(const Q::CBuffer& bytes)
{
    Q::CBuffer text;
    Q::EncodeBase64(text, bytes);
    return text.GetString();
}

// Request text with the armour lines a request is sent with, LF line ends.
inline std::string ArmouredRequest(const Q::CBuffer& der)
{
    return "-----BEGIN NEW CERTIFICATE REQUEST-----\n" + Base64(der) +
        "\n-----END NEW CERTIFICATE REQUEST-----\n";
}

inline V::CPkcs10Request ParseRequest(const std::string& pem)
{
    Q::CASN1Element element;
    EXPECT_TRUE(element.Decode(PemBytes(pem)));
    V::CPkcs10Request request;
    EXPECT_TRUE(request.Read(element));
    return request;
}

// A request built from an info element (any encoding), a signature algorithm
// element and the signature bytes.
inline Q::CBuffer AssembleRequest(const Q::CBuffer& infoDer, const Q::CASN1Element& algorithm,
                                  const Q::CBuffer& signature)
{
    Q::CBitString bits;
    bits.bytes = signature;
    Q::CBuffer out;
    Q::CASN1Element request(Q::Asn1Tag::Sequence);
    Q::CASN1Element info;
    EXPECT_TRUE(info.Decode(infoDer));
    request.Append(info);
    request.Append(algorithm);
    request.Append(bits.Write());
    request.Encode(out);
    return out;
}

// The DER of a request's certificationRequestInfo as received.
inline Q::CBuffer InfoBytes(const std::string& pem)
{
    Q::CASN1Element element;
    EXPECT_TRUE(element.Decode(PemBytes(pem)));
    Q::CBuffer out;
    element.GetChild(0).Encode(out);
    return out;
}

// The ten expected values in slot order.
struct Expected {
    const char* commonName = "";
    const char* orgUnit = "";
    const char* organization = "";
    const char* locality = "";
    const char* email = "";
    const char* country = "";
    const char* userId = "";
    const char* legalSubjectId = "";
    const char* personalId = "";
    const char* transactionLimit = "";

    V::SubjectValues Values() const
    {
        V::SubjectValues values;
        const char* all[] = {commonName, orgUnit, organization,   locality,   email,
                             country,    userId,  legalSubjectId, personalId, transactionLimit};
        for (uint32_t slot = 0; slot < V::kSubjectSlotCount; ++slot)
            values.Set(slot, all[slot]);
        return values;
    }
};

// The values of the full fixtures (full-*.pem, holder*.b64).
inline Expected FullValues()
{
    Expected e;
    e.commonName = "Ann Example";
    e.orgUnit = "Unit";
    e.organization = "Org";
    e.locality = "Town";
    e.email = "ann@example.org";
    e.country = "SI";
    e.userId = "42";
    e.legalSubjectId = "1234";
    e.personalId = "99";
    e.transactionLimit = "1000";
    return e;
}

// The cn-only fixture and the policy-*.pem fixtures share this subject.
inline Expected CnOnly(const char* userId = "42")
{
    Expected e;
    e.commonName = "Ann Example";
    e.userId = userId;
    return e;
}

} // namespace CheckerTest
