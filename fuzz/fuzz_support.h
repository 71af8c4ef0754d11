// Shared pieces of the fuzz harnesses that drive the whole library: reading
// the input, automation strings, objects made through the library's own
// factory, and re-signing decoded requests and certificates with the test
// keys of fuzz/data so that the checks after a signature run too.
#pragma once

#include "checker/pkcs10_request.h"
#include "quillet/asn1_element.h"
#include "quillet/base64.h"
#include "quillet/certificate.h"
#include "quillet/digest_info.h"
#include "quillet/md2.h"
#include "quillet/md4.h"
#include "quillet/md5.h"
#include "quillet/oids.h"
#include "quillet/rsa_signature.h"
#include "quillet/sha1.h"
#include "velmora/velmora.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace VelmoraFuzz {

using namespace Kestrav::Platform::Security::Crypto::Velmora;
namespace Q = Kestrav::Platform::Security::Crypto::Quillet;

inline void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// With VELMORA_FUZZ_TRACE set, what a harness saw (to read what an input does).
template <class... T>
void Trace(const char* format, T... values)
{
    static const bool on = std::getenv("VELMORA_FUZZ_TRACE") != nullptr;
    if (on) {
        std::fprintf(stderr, format, values...);
        std::fputc('\n', stderr);
    }
}

// Reads the input front to back; past its end every read gives zeros.
class CInput {
public:
    CInput(const uint8_t* data, size_t size) : data_(data), size_(size) { }
    bool Empty() const { return at_ >= size_; }
    size_t Left() const { return size_ - at_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) << 16 | U16(); }
    uint64_t U64() { return static_cast<uint64_t>(U32()) << 32 | U32(); }
    // At most n bytes.
    std::string Bytes(size_t n)
    {
        n = std::min(n, Left());
        std::string out(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return out;
    }
    // A piece with a one-byte length.
    std::string Short() { return Bytes(Byte()); }
    // A piece with a two-byte length.
    std::string Long() { return Bytes(U16()); }
    std::string Rest() { return Bytes(Left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A string of the library's allocator; null stays null (the empty string).
class CBstr {
public:
    CBstr() = default;
    // Each byte widened (Latin-1).
    static CBstr Narrow(const std::string& bytes)
    {
        std::u16string wide(bytes.begin(), bytes.end());
        for (size_t i = 0; i < bytes.size(); ++i)
            wide[i] = static_cast<uint8_t>(bytes[i]);
        return Wide(wide);
    }
    // Pairs of bytes as UTF-16 code units, unpaired surrogates included.
    static CBstr Units(const std::string& bytes)
    {
        std::u16string wide(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) << 8 |
                                            static_cast<uint8_t>(bytes[2 * i + 1]));
        return Wide(wide);
    }
    static CBstr Wide(const std::u16string& text)
    {
        CBstr out;
        out.text_ = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        Check(out.text_ != nullptr, "SysAllocStringLen");
        return out;
    }
    CBstr(CBstr&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    CBstr& operator=(CBstr&& other) noexcept
    {
        std::swap(text_, other.text_);
        return *this;
    }
    CBstr(const CBstr&) = delete;
    ~CBstr() { SysFreeString(text_); }
    BSTR Get() const { return text_; }

private:
    BSTR text_ = nullptr;
};

// Takes a returned string: its UTF-16 text, then frees it.
inline std::u16string Take(BSTR text)
{
    std::u16string out = text == nullptr ? u"" : std::u16string(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

inline std::u16string Widen(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

template <class I>
I* CreateObject(const CLSID& clsid, const IID& iid)
{
    IClassFactory* factory = nullptr;
    Check(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK,
          "DllGetClassObject");
    I* object = nullptr;
    Check(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)) == S_OK,
          "CreateInstance");
    factory->Release();
    return object;
}

// Error records must not pile up from one input to the next.
inline void DropErrorRecord()
{
    IErrorInfo* record = nullptr;
    if (GetErrorInfo(0, &record) == S_OK && record != nullptr)
        record->Release();
}

// The library's registry is pointed at a file that does not exist, so the
// fuzzers never read or write the user's.
inline void IsolateRegistry()
{
    setenv("VELMORA_REGISTRY", "/nonexistent/velmora-fuzz/registry", 1);
}

inline std::string ReadData(const char* name)
{
    const std::string path = std::string(VELMORA_FUZZ_DATA) + "/" + name;
    std::ifstream file(path, std::ios::binary);
    Check(file.good(), path.c_str());
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline Q::CBuffer Buffer(const std::string& bytes)
{
    return Q::CBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

inline std::string String(const Q::CBuffer& buffer)
{
    return buffer.GetLength() == 0
        ? std::string()
        : std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength());
}

// A private key of fuzz/data, loaded once.
class CSigner {
public:
    // The private key's file, then its public half (DER RSAPublicKey).
    CSigner(const char* privateFile, const char* publicFile)
        : publicKey_(Buffer(ReadData(publicFile)))
    {
        Check(key_.ImportPrivateKey(Buffer(ReadData(privateFile))) == Q::pkOK, privateFile);
    }

    const Q::CBuffer& PublicKey() const { return publicKey_; }

    // PKCS#1 v1.5 over the DigestInfo of the digest the algorithm names;
    // false for an algorithm the checker does not know.
    bool Sign(const Q::CBuffer& algorithm, const Q::CBuffer& bytes, Q::CBuffer& signature) const
    {
        if (algorithm.EqualsString(Q::Oid::Md2WithRsaEncryption))
            return SignWith<Q::CMD2>(bytes, signature);
        if (algorithm.EqualsString(Q::Oid::Md4WithRsaEncryption))
            return SignWith<Q::CMD4>(bytes, signature);
        if (algorithm.EqualsString(Q::Oid::Md5WithRsaEncryption))
            return SignWith<Q::CMD5>(bytes, signature);
        if (algorithm.EqualsString(Q::Oid::Sha1WithRsaEncryption))
            return SignWith<Q::CSHA1>(bytes, signature);
        return false;
    }

private:
    template <class THash>
    bool SignWith(const Q::CBuffer& bytes, Q::CBuffer& signature) const
    {
        THash hash;
        hash.Init();
        hash.Update(bytes.GetData(), bytes.GetLength());
        Q::CBuffer digest(hash.GetDigestSize());
        hash.Final(digest.GetMutableData());
        Q::CBuffer info;
        Q::BuildDigestInfo(Q::kDigestOid<THash>, digest).Encode(info);
        return key_.Sign(info.GetData(), info.GetLength(), signature) == Q::pkOK;
    }

    Q::CRSASignature key_{nullptr};
    Q::CBuffer publicKey_;
};

// SEQUENCE { first, second, BIT STRING signature }: the two children as they
// were, the signature replaced.
inline std::string Rebuild(const Q::CASN1Element& outer, const Q::CBuffer& signature)
{
    Q::CASN1Element sequence(outer.tag);
    sequence.Append(outer.GetChild(0));
    sequence.Append(outer.GetChild(1));
    Q::CBitString bits;
    bits.bytes = signature;
    sequence.Append(bits.Write());
    Q::CBuffer out;
    sequence.Encode(out);
    return String(out);
}

// The request signed again by signer when it reads as a request; the bytes
// unchanged otherwise. ownKey tells whether the request carries the
// signer's public key, so that the new signature must verify.
inline std::string ResignRequest(const std::string& der, const CSigner& signer, bool& ownKey)
{
    ownKey = false;
    Q::CASN1Element element;
    CPkcs10Request request;
    if (!element.Decode(Buffer(der)) || !request.Read(element))
        return der;
    Q::CBuffer signedBytes, signature;
    request.GetSignedBytes(signedBytes);
    if (!signer.Sign(request.signatureAlgorithm.algorithm, signedBytes, signature))
        return der;
    ownKey = request.publicKey.bytes == signer.PublicKey();
    return Rebuild(element, signature);
}

inline std::string ResignCertificate(const std::string& der, const CSigner& signer)
{
    Q::CASN1Element element;
    Q::CCertificate certificate;
    if (!element.Decode(Buffer(der)) || !certificate.Decode(element))
        return der;
    Q::CBuffer signedBytes, signature;
    certificate.GetTBSCertificate().Encode(signedBytes);
    if (!signer.Sign(certificate.signatureAlgorithm.algorithm, signedBytes, signature))
        return der;
    return Rebuild(element, signature);
}

// DER as the text a host passes: Base64 in lines of lineLength (0: one
// line), armoured or not.
inline std::string AsText(const std::string& der, uint32_t lineLength, bool armour, bool crlf)
{
    Q::CBuffer text;
    Q::EncodeBase64(text, der.data(), static_cast<uint32_t>(der.size()), lineLength);
    std::string body = text.GetString();
    if (crlf) {
        std::string withCr;
        for (char c : body) {
            if (c == '\n')
                withCr += '\r';
            withCr += c;
        }
        body = withCr;
    }
    if (!armour)
        return body;
    const char* eol = crlf ? "\r\n" : "\n";
    return std::string(Q::kRequestArmourBegin) + eol + body + eol + Q::kRequestArmourEnd + eol;
}

} // namespace VelmoraFuzz
