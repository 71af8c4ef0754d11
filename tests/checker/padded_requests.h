// Requests and certificates padded with many elements a reader has to walk
// past and that leave the result alone: empty RDN sets in the subject, and
// dummy attributes, extensions, policies and policy qualifiers placed before
// the ones that count. A padded request is signed anew with the 1024-bit
// holder key (sha1WithRSAEncryption), so it passes every check.
//
// Shared by the checker tests, which count the work of reading these, and the
// benchmark, which times it; it needs no test framework.
#pragma once

#include "quillet/asn1_element.h"
#include "quillet/buffer.h"
#include "quillet/digest_info.h"
#include "quillet/object_identifier.h"
#include "quillet/oids.h"
#include "quillet/rsa_signature.h"
#include "quillet/sha1.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PaddedRequests {

namespace Q = Kestrav::Platform::Security::Crypto::Quillet;

enum class EPadding { rdns, attributes, extensions, policies, qualifiers };

inline constexpr EPadding kAllPaddings[] = {EPadding::rdns, EPadding::attributes,
                                            EPadding::extensions, EPadding::policies,
                                            EPadding::qualifiers};

inline const char* PaddingName(EPadding padding)
{
    switch (padding) {
    case EPadding::rdns: return "rdns";
    case EPadding::attributes: return "attributes";
    case EPadding::extensions: return "extensions";
    case EPadding::policies: return "policies";
    case EPadding::qualifiers: return "qualifiers";
    }
    return "?";
}

// One padding element of each kind, DER. The object identifier 1.2.3.4 is
// one no reader looks for.
inline std::string PaddingElement(EPadding padding)
{
    switch (padding) {
    case EPadding::rdns: return std::string("\x31\x00", 2); // SET {}
    case EPadding::attributes:
        // SEQUENCE { 1.2.3.4, SET { NULL } }
        return std::string("\x30\x09\x06\x03\x2A\x03\x04\x31\x02\x05\x00", 11);
    case EPadding::extensions:
        // SEQUENCE { 1.2.3.4, OCTET STRING {} }
        return std::string("\x30\x07\x06\x03\x2A\x03\x04\x04\x00", 9);
    case EPadding::policies:
        // SEQUENCE { 1.2.3.4, SEQUENCE {} }
        return std::string("\x30\x07\x06\x03\x2A\x03\x04\x30\x00", 9);
    case EPadding::qualifiers:
        // SEQUENCE { 1.2.3.4, NULL }
        return std::string("\x30\x07\x06\x03\x2A\x03\x04\x05\x00", 9);
    }
    return {};
}

// element with n copies of the padding element before its children.
inline Q::CASN1Element Padded(const Q::CASN1Element& element, EPadding padding, uint32_t n)
{
    const std::string one = PaddingElement(padding);
    std::string content;
    content.reserve(one.size() * n + element.content.GetLength());
    for (uint32_t k = 0; k < n; ++k)
        content += one;
    content.append(reinterpret_cast<const char*>(element.content.GetData()),
                   element.content.GetLength());
    Q::CASN1Element out(element.tag, content.data(), static_cast<uint32_t>(content.size()));
    out.indefinite = element.indefinite;
    return out;
}

using Transform = std::function<Q::CASN1Element(const Q::CASN1Element&)>;

// root with its descendant at path (child indices, from root down) replaced
// by change(descendant). Each level is rebuilt from its children.
inline Q::CASN1Element Rebuilt(const Q::CASN1Element& root, const std::vector<uint32_t>& path,
                               const Transform& change, std::size_t depth = 0)
{
    if (depth == path.size())
        return change(root);
    Q::CASN1Element out(root.tag);
    Q::CASN1Cursor children(root);
    Q::CASN1Element child;
    for (uint32_t index = 0; children.Next(child); ++index)
        out.Append(index == path[depth] ? Rebuilt(child, path, change, depth + 1) : child);
    return out;
}

// The index of the member of an extension list whose extnID is oid.
inline uint32_t ExtensionIndex(const Q::CASN1Element& extensions, const char* oid)
{
    Q::CASN1Cursor members(extensions);
    Q::CASN1Element member;
    while (members.Next(member)) {
        Q::CASN1Element id;
        Q::CBuffer text;
        if (Q::CASN1Cursor(member).Next(id) && Q::ReadObjectIdentifier(id, text) &&
            text.EqualsString(oid))
            return members.GetIndex() - 1;
    }
    return UINT32_MAX;
}

// change applied to the element an OCTET STRING holds.
inline Transform InOctetString(Transform change)
{
    return [change](const Q::CASN1Element& octets) {
        Q::CASN1Element inner;
        (void)inner.Decode(octets.content);
        Q::CBuffer der;
        change(inner).Encode(der);
        return Q::CASN1Element(Q::Asn1Tag::OctetString, der);
    };
}

// Pads an extension list (the SEQUENCE OF Extension) for the extension,
// policy and qualifier kinds: the dummies go before the certificatePolicies
// extension, before its first policy, or before that policy's first
// qualifier.
inline Q::CASN1Element PadExtensionList(const Q::CASN1Element& extensions, EPadding padding,
                                        uint32_t n)
{
    const auto pad = [padding, n](const Q::CASN1Element& element) {
        return Padded(element, padding, n);
    };
    if (padding == EPadding::extensions)
        return pad(extensions);
    const uint32_t policiesAt = ExtensionIndex(extensions, Q::Oid::CertificatePolicies);
    // The extnValue is the last member of the extension, here the second.
    const std::vector<uint32_t> toValue = {policiesAt, 1};
    if (padding == EPadding::policies)
        return Rebuilt(extensions, toValue, InOctetString(pad));
    return Rebuilt(extensions, toValue, InOctetString([&pad](const Q::CASN1Element& policies) {
                       return Rebuilt(policies, {0, 1}, pad);
                   }));
}

// The DER of request (a certification request, DER) padded with n elements
// of the kind and signed anew with key, which holds the subject key's
// private half.
inline Q::CBuffer PadRequest(const Q::CBuffer& requestDer, EPadding padding, uint32_t n,
                             const Q::CRSASignature& key)
{
    Q::CASN1Element request;
    (void)request.Decode(requestDer);
    Q::CASN1Element info = request.GetChild(0);
    const auto pad = [padding, n](const Q::CASN1Element& element) {
        return Padded(element, padding, n);
    };
    // info: version, subject, key, attributes [0]; the extensionRequest is
    // the first attribute, its extension list the only value in its SET.
    if (padding == EPadding::rdns)
        info = Rebuilt(info, {1}, pad);
    else if (padding == EPadding::attributes)
        info = Rebuilt(info, {3}, pad);
    else
        info = Rebuilt(info, {3, 0, 1, 0}, [padding, n](const Q::CASN1Element& extensions) {
            return PadExtensionList(extensions, padding, n);
        });

    Q::CBuffer infoDer;
    info.Encode(infoDer);
    Q::CSHA1 hash;
    hash.Init();
    hash.Update(infoDer.GetData(), infoDer.GetLength());
    Q::CBuffer digest(hash.GetDigestSize());
    hash.Final(digest.GetMutableData());
    Q::CBuffer digestInfo;
    Q::BuildDigestInfo(Q::Oid::Sha1, digest).Encode(digestInfo);
    Q::CBitString signature;
    (void)key.Sign(digestInfo.GetData(), digestInfo.GetLength(), signature.bytes);

    Q::CASN1Element algorithm(Q::Asn1Tag::Sequence);
    algorithm.Append(Q::WriteObjectIdentifier(Q::Oid::Sha1WithRsaEncryption));
    algorithm.Append(Q::CASN1Element(Q::Asn1Tag::Null));
    Q::CASN1Element padded(Q::Asn1Tag::Sequence);
    padded.Append(info);
    padded.Append(algorithm);
    padded.Append(signature.Write());
    Q::CBuffer out;
    padded.Encode(out);
    return out;
}

// The DER of a version 3 certificate (DER) with its subject or extension
// list padded; the issuer's signature no longer matches (attributes are not
// a kind a certificate has).
inline Q::CBuffer PadCertificate(const Q::CBuffer& certificateDer, EPadding padding, uint32_t n)
{
    Q::CASN1Element certificate;
    (void)certificate.Decode(certificateDer);
    // tbsCertificate: [0] version, serial, signature, issuer, validity,
    // subject, key, [3] extensions.
    Q::CASN1Element padded;
    if (padding == EPadding::rdns)
        padded = Rebuilt(certificate, {0, 5}, [n](const Q::CASN1Element& subject) {
            return Padded(subject, EPadding::rdns, n);
        });
    else
        padded = Rebuilt(certificate, {0, 7, 0}, [padding, n](const Q::CASN1Element& extensions) {
            return PadExtensionList(extensions, padding, n);
        });
    Q::CBuffer out;
    padded.Encode(out);
    return out;
}

} // namespace PaddedRequests
