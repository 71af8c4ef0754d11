// Helpers for the tests of the ASN.1 codec and of the structures read and
// written through it: bytes from hex, elements from hex or from their
// members, encodings and contents as bytes.
//
//   const CASN1Element name = Element("30 0D 31 0B 30 09 06 03 55 04 03 13 02 54 65");
//   EXPECT_EQ(Encoded(Seq({WriteObjectIdentifier("2.5.4.3")})), Hex("30 05 06 03 55 04 03"));
#pragma once

#include "quillet/quillet.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace VelmoraTest {

namespace Asn1Support {
namespace Quillet = Kestrav::Platform::Security::Crypto::Quillet;
} // namespace Asn1Support

// The content of a buffer as bytes (none for an empty buffer).
inline Bytes Of(const Asn1Support::Quillet::CBuffer& buffer)
{
    return buffer.GetLength() == 0 ? Bytes()
                                   : Bytes(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

inline Asn1Support::Quillet::CBuffer Buffer(const Bytes& bytes)
{
    return Asn1Support::Quillet::CBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The full encoding of an element.
inline Bytes Encoded(const Asn1Support::Quillet::CASN1Element& element)
{
    Asn1Support::Quillet::CBuffer out;
    element.Encode(out);
    return Of(out);
}

// The element that bytes encode; bytes that Decode refuses fail the test.
inline Asn1Support::Quillet::CASN1Element Decoded(const Bytes& bytes)
{
    Asn1Support::Quillet::CASN1Element element;
    EXPECT_TRUE(element.Decode(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return element;
}

// The element written in hex; hex that Decode refuses fails the test.
inline Asn1Support::Quillet::CASN1Element Element(std::string_view hex)
{
    const Bytes bytes = Hex(hex);
    Asn1Support::Quillet::CASN1Element element;
    EXPECT_TRUE(element.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()))) << hex;
    return element;
}

// A constructed element made of these members, in order.
inline Asn1Support::Quillet::CASN1Element
Build(uint8_t tag, std::initializer_list<Asn1Support::Quillet::CASN1Element> members)
{
    Asn1Support::Quillet::CASN1Element element(tag);
    for (const Asn1Support::Quillet::CASN1Element& member : members)
        element.Append(member);
    return element;
}

inline Asn1Support::Quillet::CASN1Element
Seq(std::initializer_list<Asn1Support::Quillet::CASN1Element> members)
{
    return Build(Asn1Support::Quillet::Asn1Tag::Sequence, members);
}

// An attribute value as narrow text; a value CDirectoryString refuses fails
// the test.
inline std::string ValueText(const Asn1Support::Quillet::CASN1Element& value)
{
    Asn1Support::Quillet::CDirectoryString text;
    EXPECT_TRUE(text.Read(value));
    return text.GetText().GetString();
}

// The whole file; one that cannot be opened fails the test.
inline Bytes ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << "cannot open " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of the source tree, by its path relative to the top.
inline Bytes ReadSourceFile(std::string_view relative)
{
    return ReadBytes(std::filesystem::path(VELMORA_SOURCE_DIR) / relative);
}

} // namespace VelmoraTest
