// Helpers shared by the RSA tests: the "# Label:" + hex-lines layout of the
// published PKCS#1 example files, DER keys built from their numbers, and a
// generator that hands out given bytes.
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/big_integer.h"
#include "quillet/buffer.h"
#include "quillet/random_generator.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace VelmoraTest {

// One "# Label:" heading and the hex bytes on the lines after it.
struct LabelledHex {
    std::string label; // without "# " and the trailing ':'
    Bytes bytes;
    uint32_t line = 0;
};

// Reads every heading that ends with ':' and collects the hex bytes that
// follow it up to the next '#' line. Other lines are skipped.
inline std::vector<LabelledHex> LoadLabelledHex(const std::string& path)
{
    std::vector<LabelledHex> out;
    std::ifstream in(path);
    EXPECT_TRUE(in.is_open()) << "cannot open " << path;
    std::string text;
    uint32_t line = 0;
    bool collecting = false;
    while (std::getline(in, text)) {
        ++line;
        while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        if (!text.empty() && text[0] == '#') {
            collecting = false;
            if (text.size() > 3 && text.back() == ':') {
                out.push_back({text.substr(2, text.size() - 3), {}, line});
                collecting = true;
            }
            continue;
        }
        if (!collecting)
            continue;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == ' ') {
                ++i;
                continue;
            }
            const int hi = HexDigitValue(text[i]);
            const int lo = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
                collecting = false; // not a hex line: the block has ended
                break;
            }
            out.back().bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
            i += 2;
        }
    }
    return out;
}

inline Kestrav::Platform::Security::Crypto::Quillet::CASN1Element IntegerElement(const Bytes& value)
{
    using namespace Kestrav::Platform::Security::Crypto::Quillet;
    CBigNumber magnitude;
    EXPECT_TRUE(magnitude.FromBytes(value.data(), static_cast<uint32_t>(value.size())));
    return CBigInteger(magnitude, 1).WriteInteger();
}

// DER SEQUENCE of INTEGERs, each given as unsigned big-endian bytes; a
// leading version 0 when withVersion.
inline Kestrav::Platform::Security::Crypto::Quillet::CBuffer
IntegerSequence(const std::vector<Bytes>& values, bool withVersion)
{
    using namespace Kestrav::Platform::Security::Crypto::Quillet;
    CASN1Element sequence(Asn1Tag::Sequence);
    if (withVersion)
        sequence.Append(CBigInteger(0).WriteInteger());
    for (const Bytes& value : values)
        sequence.Append(IntegerElement(value));
    CBuffer der;
    sequence.Encode(der);
    return der;
}

// RSAPublicKey { n, e }.
inline Kestrav::Platform::Security::Crypto::Quillet::CBuffer PublicKeyDer(const Bytes& n,
                                                                          const Bytes& e)
{
    return IntegerSequence({n, e}, false);
}

// RSAPrivateKey { 0, n, e, d, p, q, dP, dQ, qInv }.
inline Kestrav::Platform::Security::Crypto::Quillet::CBuffer
PrivateKeyDer(const Bytes& n, const Bytes& e, const Bytes& d, const Bytes& p, const Bytes& q,
              const Bytes& dP, const Bytes& dQ, const Bytes& qInv)
{
    return IntegerSequence({n, e, d, p, q, dP, dQ, qInv}, true);
}

inline Kestrav::Platform::Security::Crypto::Quillet::CBuffer ToBuffer(const Bytes& bytes)
{
    return Kestrav::Platform::Security::Crypto::Quillet::CBuffer(
        bytes.data(), static_cast<uint32_t>(bytes.size()));
}

inline Bytes ToBytes(const Kestrav::Platform::Security::Crypto::Quillet::CBuffer& buffer)
{
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// A generator that hands out the bytes it was given, in order, then zeros.
class CFixedGenerator final
    : public Kestrav::Platform::Security::Crypto::Quillet::IRandomGenerator {
public:
    explicit CFixedGenerator(Bytes bytes = {}) : bytes_(std::move(bytes)) { }
    void Queue(const Bytes& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void SetSeed(const void*, uint32_t) noexcept override { }
    void AddSeed(const void*, uint32_t) noexcept override { }
    bool GetBytes(void* out, uint32_t length) noexcept override
    {
        auto* p = static_cast<uint8_t*>(out);
        for (uint32_t i = 0; i < length; ++i)
            p[i] = next_ < bytes_.size() ? bytes_[next_++] : 0;
        return true;
    }
    std::size_t Used() const { return next_; }

private:
    Bytes bytes_;
    std::size_t next_ = 0;
};

} // namespace VelmoraTest
