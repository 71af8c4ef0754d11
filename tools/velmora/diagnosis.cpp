// Reading requests and certificates as the checker reads them, to explain
// its result codes (see diagnosis.h).
#include "diagnosis.h"

#include "command.h"

#include "quillet/quillet.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace velmora_cli {

namespace Q = Kestrav::Platform::Security::Crypto::Quillet;

// Human-readable list of the four algorithms that AcceptedSignature admits; it is only quoted in
// messages, so it has to be kept in step with that function by hand.
const char* const kAcceptedSignatures = "md2, md4, md5, sha1 with RSA";

// Array index is the value slot used throughout: 0 to 5 follow the subject order in SubjectSlot
// and 6 to 9 follow the key order in ParseCustomAttributes. The last field is the result code that
// SlotOf maps back to an index, so result 10 finds "email" at index 4.
const ValueSlot kValueSlots[10] = {
    {"commonName", "common name", "common-name", 6},
    {"orgUnit", "organisational unit", "org-unit", 8},
    {"organization", "organisation", "organization", 7},
    {"locality", "locality", "locality", 9},
    {"email", "e-mail address", "email", 10},
    {"country", "country", "country", 11},
    {"userId", "user identifier (LumenUserID)", "user-id", 12},
    {"legalSubjectId", "legal-subject identifier (legalSubjectID)", "legal-subject-id", 13},
    {"personalId", "personal identifier (personalID)", "personal-id", 14},
    {"transactionLimit", "transaction limit (transactionLimit)", "transaction-limit", 15},
};

namespace {

// Message text only; it repeats the key list in ParseCustomAttributes and has to change with it.
constexpr const char* kKeys = "LumenUserID, legalSubjectID, personalID, transactionLimit";
// Message text only; it names, in the same order, the six types that SubjectSlot accepts.
constexpr const char* kSubjectTypes = "CN, OU, O, L, emailAddress, C";

std::string Bytes(const Q::CBuffer& b)
{
    // An empty buffer gives an empty string without reading GetData, so its data pointer is never
    // used when the length is zero.
    return b.GetLength() == 0
        ? std::string()
        : std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength());
}

Q::CBuffer Buffer(const std::string& s)
{
    // The string's length is narrowed to the 32-bit length that CBuffer takes.
    return Q::CBuffer(s.data(), static_cast<uint32_t>(s.size()));
}

std::string Text(const Q::CBuffer& zeroTerminated) { return zeroTerminated.GetString(); }

struct OidName {
    const char* oid;
    const char* name;
};

// Display names for signature identifiers. Only SignatureName reads this table, so an identifier
// missing here still works and is simply shown by its dotted form.
constexpr OidName kSignatureNames[] = {
    {"1.2.840.113549.1.1.2", "md2WithRSAEncryption"},
    {"1.2.840.113549.1.1.3", "md4WithRSAEncryption"},
    {"1.2.840.113549.1.1.4", "md5WithRSAEncryption"},
    {"1.2.840.113549.1.1.5", "sha1WithRSAEncryption"},
    {"1.2.840.113549.1.1.10", "RSASSA-PSS"},
    {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"},
    {"1.2.840.113549.1.1.12", "sha384WithRSAEncryption"},
    {"1.2.840.113549.1.1.13", "sha512WithRSAEncryption"},
    {"1.2.840.113549.1.1.14", "sha224WithRSAEncryption"},
    {"1.2.840.10045.4.1", "ecdsa-with-SHA1"},
    {"1.2.840.10045.4.3.1", "ecdsa-with-SHA224"},
    {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"},
    {"1.2.840.10045.4.3.3", "ecdsa-with-SHA384"},
    {"1.2.840.10045.4.3.4", "ecdsa-with-SHA512"},
    {"1.2.840.10040.4.3", "dsa-with-SHA1"},
    {"2.16.840.1.101.3.4.3.2", "dsa-with-SHA256"},
    {"1.3.101.112", "Ed25519"},
    {"1.3.101.113", "Ed448"},
};

// Key-algorithm names used by ReadKey. The RSASSA-PSS identifier also appears in kSignatureNames,
// but the two tables are looked up separately, so it gets a different name in each.
constexpr OidName kKeyNames[] = {
    {"1.2.840.113549.1.1.1", "RSA"}, {"1.2.840.113549.1.1.10", "RSA-PSS"},
    {"1.2.840.10045.2.1", "EC"},     {"1.2.840.10040.4.1", "DSA"},
    {"1.3.101.112", "Ed25519"},      {"1.3.101.113", "Ed448"},
    {"1.2.840.10046.2.1", "DH"},
};

constexpr OidName kCurveNames[] = {
    {"1.2.840.10045.3.1.7", "prime256v1"},
    {"1.3.132.0.34", "secp384r1"},
    {"1.3.132.0.35", "secp521r1"},
    {"1.3.132.0.10", "secp256k1"},
    {"1.3.36.3.3.2.8.1.1.7", "brainpoolP256r1"},
};

// Display names for subject attribute types, used only in messages. It lists more types than
// SubjectSlot accepts, so a refused type can still be named.
constexpr OidName kSubjectNames[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.11", "OU"},
    {"2.5.4.10", "O"},
    {"2.5.4.7", "L"},
    {"1.2.840.113549.1.9.1", "emailAddress"},
    {"2.5.4.6", "C"},
    {"2.5.4.8", "ST"},
    {"2.5.4.5", "serialNumber"},
    {"2.5.4.4", "SN"},
    {"2.5.4.42", "GN"},
    {"2.5.4.9", "street"},
    {"2.5.4.12", "title"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"0.9.2342.19200300.100.1.1", "UID"},
};

// Linear scan in table order. The first entry whose identifier equals oid wins, and nullptr means
// the identifier is not in the table.
template <std::size_t N>
const char* Lookup(const OidName (&table)[N], const std::string& oid)
{
    for (const auto& e : table)
        if (oid == e.oid)
            return e.name;
    return nullptr;
}

std::string SignatureName(const std::string& oid)
{
    const char* name = Lookup(kSignatureNames, oid);
    // An unknown identifier is still reported, as "an algorithm with the identifier <oid>".
    return name ? std::string(name) : "an algorithm with the identifier " + oid;
}

// The slot of a subject attribute type; -1 for a type the checker refuses.
int SubjectSlot(const std::string& oid)
{
    // The position in this array is the value slot, and it matches indexes 0 to 5 of kValueSlots.
    static const char* const types[6] = {
        "2.5.4.3", "2.5.4.11", "2.5.4.10", "2.5.4.7", "1.2.840.113549.1.9.1", "2.5.4.6"};
    for (int i = 0; i < 6; ++i)
        if (oid == types[i])
            return i;
    return -1;
}

std::string AttributeName(const std::string& oid)
{
    const char* name = Lookup(kSubjectNames, oid);
    return name ? std::string(name) + " (" + oid + ")" : oid;
}

// Classifies a signature algorithm and can also prepare its digest. With a null hash it only
// answers whether the algorithm is one of the four accepted ones. With a non-null hash it also
// creates the digest object and sets hashOid, which must then be non-null too. The comma
// expressions set both outputs under the same if.
bool AcceptedSignature(const std::string& oid, std::unique_ptr<Q::IHashAlgorithm>* hash,
                       const char** hashOid)
{
    if (oid == Q::Oid::Md2WithRsaEncryption) {
        if (hash)
            *hash = std::make_unique<Q::CMD2>(), *hashOid = Q::Oid::Md2;
    } else if (oid == Q::Oid::Md4WithRsaEncryption) {
        if (hash)
            *hash = std::make_unique<Q::CMD4>(), *hashOid = Q::Oid::Md4;
    } else if (oid == Q::Oid::Md5WithRsaEncryption) {
        if (hash)
            *hash = std::make_unique<Q::CMD5>(), *hashOid = Q::Oid::Md5;
    } else if (oid == Q::Oid::Sha1WithRsaEncryption) {
        if (hash)
            *hash = std::make_unique<Q::CSHA1>(), *hashOid = Q::Oid::Sha1;
    } else {
        return false;
    }
    return true;
}

// The checker's signature test: an RSA key of at most 2048 bits, one of the
// four algorithms, a DigestInfo or a bare digest in the block.
bool VerifySignedData(const std::string& oid, const std::string& signedBytes,
                      const std::string& signature, const std::string& key)
{
    // The key is imported before the algorithm is checked, so a key the RSA class refuses gives
    // false whatever the algorithm.
    Q::CRSASignature rsa;
    if (rsa.ImportPublicKey(Buffer(key)) != Q::pkOK)
        return false;
    std::unique_ptr<Q::IHashAlgorithm> hash;
    const char* hashOid = nullptr;
    if (!AcceptedSignature(oid, &hash, &hashOid))
        return false;
    // The digest is taken over signedBytes exactly as the caller passed them; any difference in
    // encoding from the signer's bytes makes both checks fail.
    hash->Init();
    hash->Update(signedBytes.data(), static_cast<uint32_t>(signedBytes.size()));
    Q::CBuffer digest(hash->GetDigestSize());
    hash->Final(digest.GetMutableData());
    Q::CBuffer info;
    // First attempt: the digest wrapped in a DigestInfo carrying the hash identifier, which is the
    // usual PKCS#1 v1.5 form.
    Q::BuildDigestInfo(hashOid, digest).Encode(info);
    const auto* sig = signature.data();
    const auto sigLength = static_cast<uint32_t>(signature.size());
    if (rsa.Verify(info.GetData(), info.GetLength(), sig, sigLength) == Q::pkOK)
        return true;
    // Second attempt, used only when the DigestInfo form fails: the block holds the bare digest.
    return rsa.Verify(digest.GetData(), digest.GetLength(), sig, sigLength) == Q::pkOK;
}

// Describes a public key for reports. It gets the type name from the algorithm identifier, a bit
// length when the key bits decode as a two-element SEQUENCE, and for EC keys a curve. It then
// tests the key with the same RSA import the signature check uses; problem is set only when that
// import fails.
KeyInfo ReadKey(const Q::CAlgorithmIdentifier& algorithm, const Q::CBitString& key)
{
    KeyInfo info;
    const std::string oid = Text(algorithm.algorithm);
    const char* name = Lookup(kKeyNames, oid);
    info.type = name ? name : oid;
    Q::CASN1Element rsaKey;
    // The RSA public-key shape is SEQUENCE { modulus, exponent }. Keys of other types rarely have
    // this shape, so their bits stay at the initial value and the EC branch or the type-based
    // message applies.
    if (rsaKey.Decode(key.bytes) && rsaKey.tag == Q::Asn1Tag::Sequence &&
        rsaKey.GetChildCount() == 2) {
        Q::CASN1Element modulus = rsaKey.GetChild(0);
        const uint8_t* p = modulus.content.GetData();
        uint32_t n = modulus.content.GetLength();
        // Leading zero bytes do not count toward the length; DER adds one when the top bit of the
        // modulus is set.
        while (n > 0 && *p == 0)
            ++p, --n;
        if (modulus.tag == Q::Asn1Tag::Integer && n > 0) {
            unsigned top = 0;
            for (uint8_t b = *p; b != 0; b >>= 1)
                ++top;
            // Worked example: a 257-byte modulus beginning 00 80 leaves n = 256 after the zero is
            // skipped. The top byte 0x80 needs 8 shifts, so bits = 8 × 255 + 8 = 2048.
            info.bits = 8 * (n - 1) + top;
        }
    }
    if (info.bits != 0) {
        info.detail = std::to_string(info.bits) + " bits";
    } else if (info.type == "EC") {
        Q::CBuffer curve;
        // The curve name is shown only when the parameters hold an object identifier. Other
        // parameter forms leave detail empty.
        if (algorithm.hasParameters && Q::ReadObjectIdentifier(algorithm.parameters, curve)) {
            const char* c = Lookup(kCurveNames, Text(curve));
            info.detail = "curve " + (c ? std::string(c) : Text(curve));
        }
    }
    // A successful import is the final test of acceptance; the length computed above is only used
    // to word the message when the import fails.
    Q::CRSASignature rsa;
    if (rsa.ImportPublicKey(key.bytes) == Q::pkOK)
        return info;
    // Too long, and the message gives the upper limit.
    if (info.bits > kMaxRsaBits) {
        info.problem = "RSA key of " + std::to_string(info.bits) + " bits; at most " +
            std::to_string(kMaxRsaBits) + " are accepted";
    } else if (info.bits != 0) {
        info.problem = "RSA key of " + std::to_string(info.bits) +
            " bits is not accepted (accepted: " + std::to_string(Q::CRSABase::kMinKeyBits) +
            " to " + std::to_string(kMaxRsaBits) + " bits)";
    } else {
        // No RSA modulus length could be read, so the refusal is given by key type; an EC key, for
        // example, reads "EC keys are not accepted".
        info.problem = info.type + " keys are not accepted (only RSA keys of at most " +
            std::to_string(kMaxRsaBits) + " bits)";
    }
    return info;
}

// ----------------------------------------------------------------- values

struct ValueReader {
    // Results go straight into the caller's SignedObjectInfo: values, notes, hints and
    // valuesProblem.
    SignedObjectInfo& info;
    const char* what; // "request" or "certificate"

    // Returns false so that callers can write return Fail(...). A later Fail replaces an earlier
    // message.
    bool Fail(const std::string& problem)
    {
        info.valuesProblem = problem;
        return false;
    }

    // Finds the custom-attribute text. The search walks the extensions in order and, inside each
    // certificatePolicies extension, each policy and then each qualifier. The first CPS qualifier
    // under policy IdPe that reads as a character string is returned. Every item passed over on
    // the way adds a note, and these notes stay even when a later item succeeds.
    bool FindPolicyText(const Q::CASN1Element& extensions, std::string& text)
    {
        // Tells a missing extension apart from an extension whose contents were all passed over;
        // only the first case gets the "has no" note.
        bool sawPolicies = false;
        const uint32_t count = extensions.GetChildCount();
        for (uint32_t i = 0; i < count; ++i) {
            Q::CExtension extension = Q::GetExtension(extensions, i);
            if (!extension.extnID.EqualsString(Q::Oid::CertificatePolicies))
                continue;
            sawPolicies = true;
            Q::CASN1Element policies;
            // A policies extension that cannot be read is noted and skipped, and the scan goes on
            // to any further certificatePolicies extension.
            if (!Q::ReadCertificatePolicies(policies, extension)) {
                info.notes.push_back(
                    "a certificatePolicies extension is passed over: every policy needs a list of "
                    "qualifiers (a policy given by its identifier alone breaks the extension)");
                continue;
            }
            const uint32_t policyCount = policies.GetChildCount();
            for (uint32_t p = 0; p < policyCount; ++p) {
                Q::CPolicyInformation policy = Q::GetPolicy(policies, p);
                const std::string policyId = Text(policy.policyIdentifier);
                // Only policy IdPe can carry the text; any other policy is skipped with a note
                // naming its identifier.
                if (policyId != Q::Oid::IdPe) {
                    info.notes.push_back("policy " + policyId +
                                         " is passed over: the text must be in policy " +
                                         Q::Oid::IdPe);
                    continue;
                }
                const uint32_t qualifierCount = policy.policyQualifiers.GetChildCount();
                for (uint32_t q = 0; q < qualifierCount; ++q) {
                    Q::CPolicyQualifierInfo qualifier = Q::GetQualifier(policy, q);
                    const std::string qualifierId = Text(qualifier.policyQualifierId);
                    // A userNotice gets its own wording in the note. Any other qualifier type is
                    // named by its identifier.
                    if (qualifierId != Q::Oid::IdQtCps) {
                        info.notes.push_back(std::string("a ") +
                                             (qualifierId == Q::Oid::IdQtUnotice
                                                  ? "userNotice"
                                                  : "qualifier " + qualifierId) +
                                             " is passed over: the text must be a CPS qualifier (" +
                                             Q::Oid::IdQtCps + ")");
                        continue;
                    }
                    Q::CDirectoryString value;
                    if (!value.Read(qualifier.qualifier)) {
                        info.notes.push_back(
                            "a CPS qualifier that is not a character string is passed over");
                        continue;
                    }
                    // The first match ends the search. Qualifiers and extensions after it are not
                    // examined, so a second candidate text is never seen.
                    text = Text(value.GetText());
                    return true;
                }
            }
        }
        // Reached only when no usable text was found. If no certificatePolicies extension was seen
        // at all, a note says so.
        if (!sawPolicies)
            info.notes.push_back(std::string("the ") + what +
                                 " has no certificatePolicies extension");
        return false;
    }

    // Parses the text as lines of "key: value" and stores each value in slots 6 to 9. It stops at
    // the first bad line, with a message that quotes the line and gives its line number.
    bool ParseCustomAttributes(const std::string& text)
    {
        static const char* const keys[4] = {"LumenUserID", "legalSubjectID", "personalID",
                                            "transactionLimit"};
        // Lines are split on '\n' only. A '\r' before the break stays at the end of the value;
        // QuoteValue shows it as \r in messages.
        std::size_t start = 0;
        int lineNumber = 0;
        while (true) {
            const std::size_t end = text.find('\n', start);
            const std::string line =
                text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Empty lines are skipped but still counted, so reported line numbers match the text
            // as written.
            ++lineNumber;
            if (!line.empty()) {
                // The key ends at the first ": ". For "personalID: a: b" the key is "personalID"
                // and the value is "a: b". "key:value" without the space is rejected.
                const std::size_t colon = line.find(": ");
                const std::string where =
                    "custom-attribute line " + std::to_string(lineNumber) + " " + QuoteValue(line);
                if (colon == std::string::npos)
                    return Fail(where +
                                " is not \"key: value\" (a colon and a space after the key)");
                const std::string key = line.substr(0, colon);
                int slot = -1;
                // Keys are compared exactly, including case. Key k goes to slot 6 + k, so
                // "personalID" (k = 2) lands in slot 8, which kValueSlots labels personalId.
                for (int k = 0; k < 4; ++k)
                    if (key == keys[k])
                        slot = 6 + k;
                if (slot < 0)
                    return Fail(where + ": unknown key " + QuoteValue(key) + " (keys: " + kKeys +
                                ")");
                // A repeat is found by the slot already being non-empty. An earlier empty value
                // therefore does not count as a first occurrence.
                if (!info.values[slot].empty())
                    return Fail(where + ": the key " + key + " appears twice");
                info.values[slot] = line.substr(colon + 2);
            }
            // A text ending in '\n' produces one last empty line. It is skipped, and then the
            // missing next break ends the loop with success.
            if (end == std::string::npos)
                return true;
            start = end + 1;
        }
    }

    // Reads every attribute of every RDN. Slots 0 to 5 are filled by type, and the read stops at
    // the first refused type, unreadable value or repeated type.
    bool ReadSubjectName(const Q::CASN1Element& name)
    {
        const uint32_t rdns = name.GetChildCount();
        for (uint32_t i = 0; i < rdns; ++i) {
            Q::CASN1Element rdn = Q::GetRDN(name, i);
            const uint32_t count = rdn.GetChildCount();
            for (uint32_t j = 0; j < count; ++j) {
                Q::CAttributeTypeAndValue attribute = Q::GetAttribute(rdn, j);
                const std::string type = Text(attribute.type);
                const int slot = SubjectSlot(type);
                // Any type outside the six, ST or serialNumber for example, fails the whole
                // subject, even though kSubjectNames can name it.
                if (slot < 0)
                    return Fail("subject attribute " + AttributeName(type) +
                                " is not accepted (accepted: " + kSubjectTypes + ")");
                Q::CDirectoryString value;
                if (!value.Read(attribute.value))
                    return Fail("the subject's " + AttributeName(type) +
                                " is not a character string the checker reads");
                // A type may appear only once across the whole name, whether the repeat is in the
                // same RDN or in another one.
                if (!info.values[slot].empty())
                    return Fail("the subject holds more than one " + AttributeName(type));
                info.values[slot] = Text(value.GetText());
            }
        }
        return true;
    }

    // Fills all ten value slots from a subject name and an extension list. Any earlier message in
    // valuesProblem stays unless this run fails, since only Fail replaces it. Returns true only
    // when every step passes.
    bool Extract(const Q::CASN1Element& subject, const Q::CASN1Element& extensions)
    {
        // The slots are cleared first, because the duplicate checks in the parsers treat any
        // non-empty slot as already given.
        for (auto& v : info.values)
            v.clear();
        std::string text;
        // FindPolicyText has already added notes saying why each candidate was passed over; this
        // message sums up what is required.
        if (!FindPolicyText(extensions, text))
            return Fail(std::string("no custom-attribute text: the ") + what +
                        " needs a certificatePolicies extension with policy " + Q::Oid::IdPe +
                        " and a CPS qualifier (" + Q::Oid::IdQtCps +
                        ") holding \"key: value\" lines");
        // The custom text is read before the subject, so a bad text is reported ahead of any
        // subject problem.
        if (!ParseCustomAttributes(text))
            return false;
        // Runs only after the custom values parsed without error. It adds hints and never fails.
        FindLostLineBreaks();
        if (!ReadSubjectName(subject))
            return false;
        // CN (slot 0) and LumenUserID (slot 6) are the only required values; the other eight may
        // be empty.
        if (info.values[0].empty())
            return Fail(std::string("the ") + what + " has no common name (CN)");
        if (info.values[6].empty())
            return Fail("the custom-attribute text has no LumenUserID line (the user identifier is "
                        "required)");
        return true;
    }

    // A value running on into the next key ("42nlegalSubjectID: 1234") is a
    // text whose line breaks were lost: OpenSSL keeps "\n" as a line break
    // only in an unquoted value of its configuration file.
    void FindLostLineBreaks()
    {
        // The key texts with their ": " separator. A value that contains one of them shows that
        // two lines have run together.
        static const char* const keys[4] = {
            "LumenUserID: ", "legalSubjectID: ", "personalID: ", "transactionLimit: "};
        // Only the custom slots 6 to 9 are checked, since only the policy text is split into
        // lines.
        for (int slot = 6; slot < 10; ++slot) {
            for (const char* key : keys) {
                if (info.values[slot].find(key) == std::string::npos)
                    continue;
                info.hints.push_back(
                    std::string("the ") + kValueSlots[slot].label + " " +
                    QuoteValue(info.values[slot]) +
                    " runs on into the next key: the custom-attribute text lost its line breaks "
                    "(in an OpenSSL configuration file write the CPS value without quotes; see "
                    "docs/requests.md)");
                // At most one hint per slot, even when its value contains several keys.
                break;
            }
        }
    }
};

// Removes the two request armour lines and every '\n' and '\r' anywhere in the text. Spaces, tabs
// and any other armour text stay, and are left for the Base64 decoder to judge.
std::string StripArmour(std::string text)
{
    for (const char* remove : {"-----BEGIN NEW CERTIFICATE REQUEST-----",
                               "-----END NEW CERTIFICATE REQUEST-----", "\n", "\r"}) {
        const std::size_t n = std::strlen(remove);
        // After an erase the search resumes at the same position, because the text that followed
        // now starts there.
        for (std::size_t at = text.find(remove); at != std::string::npos;
             at = text.find(remove, at))
            text.erase(at, n);
    }
    return text;
}

// Turns Base64 text into one BER element, setting decodeCode 1 for bad Base64 and 2 for bad BER.
// base64Hint is appended to the Base64 message so each caller can state which text form it takes.
bool DecodeText(const std::string& text, Q::CASN1Element& element, SignedObjectInfo& info,
                const char* base64Hint)
{
    Q::CBuffer bytes;
    // An embedded NUL is rejected outright, because c_str would cut the text short there and the
    // decoder would only see part of it.
    if (text.find('\0') != std::string::npos || !Q::DecodeBase64(bytes, text.c_str())) {
        info.decodeCode = 1;
        info.decodeProblem = std::string("the text is not Base64") + base64Hint;
        return false;
    }
    // Decode has to take the whole buffer as one element; the message reports anything else as
    // "not exactly one BER element".
    if (!element.Decode(bytes)) {
        info.decodeCode = 2;
        info.decodeProblem = "the decoded bytes are not exactly one BER element";
        return false;
    }
    return true;
}

// The parts of a PKCS#10 request that ParseRequest extracts. AnalyseRequest uses them to rebuild
// the signed part, and also reads the subject and attributes from it.
struct ParsedRequest {
    Q::CASN1Element subject, attributes;
    Q::CAlgorithmIdentifier keyAlgorithm, signatureAlgorithm;
    Q::CBitString publicKey, signature;
};

// The request structure, element by element; the reason on failure.
bool ParseRequest(const Q::CASN1Element& top, ParsedRequest& r, std::string& problem)
{
    // The prefix is kept on failure and each check appends its reason. The success path clears it
    // again.
    problem = "not a PKCS#10 request: ";
    // Each failure uses the comma operator to append the reason and return false in one statement.
    if (top.tag != Q::Asn1Tag::Sequence || top.GetChildCount() != 3)
        return problem += "not a SEQUENCE of three elements", false;
    Q::CASN1Element infoPart = top.GetChild(0);
    if (infoPart.tag != Q::Asn1Tag::Sequence || infoPart.GetChildCount() != 4)
        return problem +=
               "the request information is not a SEQUENCE of four elements (version, subject, key, "
               "attributes [0])",
               false;
    Q::CBigInteger version;
    // Only version 0 is accepted. A version that is not an INTEGER also fails here.
    if (!version.ReadInteger(infoPart.GetChild(0)) || !version.IsZero())
        return problem += "the version is not 0", false;
    if (!Q::ReadName(r.subject, infoPart.GetChild(1)))
        return problem += "the subject is not a valid name", false;
    Q::CASN1Element spki = infoPart.GetChild(2);
    if (spki.tag != Q::Asn1Tag::Sequence || spki.GetChildCount() != 2 ||
        !r.keyAlgorithm.Read(spki.GetChild(0)) || !r.publicKey.Read(spki.GetChild(1)))
        return problem += "the public key information is malformed", false;
    Q::CASN1Element attributes = infoPart.GetChild(3);
    if (attributes.tag != Q::Asn1Tag::Context0)
        return problem += "the attributes element [0] is missing", false;
    const uint32_t count = attributes.GetChildCount();
    // Every attribute must be a SEQUENCE of an identifier and a SET holding exactly one value.
    // AnalyseRequest relies on this and calls GetChild(0) and GetChild(1).GetChild(0) without
    // further checks.
    for (uint32_t i = 0; i < count; ++i) {
        Q::CASN1Element a = attributes.GetChild(i);
        Q::CBuffer oid;
        if (a.tag != Q::Asn1Tag::Sequence || a.GetChildCount() != 2 ||
            !Q::ReadObjectIdentifier(a.GetChild(0), oid) || a.GetChild(1).tag != Q::Asn1Tag::Set ||
            a.GetChild(1).GetChildCount() != 1)
            return problem +=
                   "attribute " + std::to_string(i + 1) + " is not a type with a SET of one value",
                   false;
    }
    // The whole [0] element is kept, tag included, so it can be put back unchanged when the signed
    // part is rebuilt.
    r.attributes = attributes;
    if (!r.signatureAlgorithm.Read(top.GetChild(1)))
        return problem += "the signature algorithm is malformed", false;
    if (!r.signature.Read(top.GetChild(2)))
        return problem += "the signature is not a BIT STRING", false;
    // An empty problem on return means success; AnalyseRequest passes info.decodeProblem here
    // directly.
    problem.clear();
    return true;
}

void CheckSignatureAlgorithm(SignedObjectInfo& info, const std::string& oid)
{
    info.signatureOid = oid;
    info.signatureAlgorithm = SignatureName(oid);
    // Called only to classify, so no digest object is created. The name and identifier are stored
    // whether or not the algorithm is accepted.
    if (!AcceptedSignature(oid, nullptr, nullptr))
        info.signatureProblem = "signature algorithm " + info.signatureAlgorithm +
            " is not accepted (accepted: " + kAcceptedSignatures + ")";
}

std::string TwoDigits(unsigned v)
{
    char s[8];
    // Only the last two decimal digits are kept: 7 gives "07", and 123 gives "23".
    std::snprintf(s, sizeof s, "%02u", v % 100);
    return s;
}

} // namespace

// Puts a value in double quotes for messages. Quotes and backslashes get a backslash, CR and LF
// become \r and \n, and other control bytes become \xHH. Bytes from 0x80 up pass unchanged. For
// example, a"b followed by a line break becomes "a\"b\n".
std::string QuoteValue(const std::string& value)
{
    std::string out = "\"";
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Reads a request the way the checker does. The steps are armour stripping, Base64, BER, PKCS#10
// structure, signature algorithm and key, an optional signature check, and then the values from
// the extensionRequest attribute. Each stage that fails records its problem and returns early, so
// later fields keep their initial values.
SignedObjectInfo AnalyseRequest(const std::string& text, bool verify)
{
    SignedObjectInfo info;
    info.isRequest = true;
    Q::CASN1Element top;
    if (!DecodeText(StripArmour(text), top, info,
                    " (the checker takes Base64, optionally inside \"NEW CERTIFICATE REQUEST\" "
                    "armour lines)"))
        return info;
    ParsedRequest r;
    // ParseRequest writes its reason straight into decodeProblem. Only when the element decodes as
    // a certificate is that reason replaced by a clearer one.
    if (!ParseRequest(top, r, info.decodeProblem)) {
        Q::CCertificate certificate;
        if (certificate.Decode(top))
            info.decodeProblem = "not a PKCS#10 request: this is a certificate";
        // Structure failures share decodeCode 3, whether the element is a certificate or just
        // malformed.
        info.decodeCode = 3;
        return info;
    }
    info.decoded = true;
    CheckSignatureAlgorithm(info, Text(r.signatureAlgorithm.algorithm));
    info.key = ReadKey(r.keyAlgorithm, r.publicKey);
    info.publicKeyBytes = Bytes(r.publicKey.bytes);
    // The signature is checked only when asked for and when both the algorithm and the key would
    // be accepted, so signatureChecked stays unset in the other cases.
    if (verify && info.signatureProblem.empty() && info.key.problem.empty()) {
        // Rebuilds the certification request info from the parsed parts. The signature is checked
        // against this encoding, not against the original bytes.
        Q::CASN1Element keyInfo(Q::Asn1Tag::Sequence);
        keyInfo.Append(r.keyAlgorithm.Write());
        keyInfo.Append(r.publicKey.Write());
        const uint8_t zero = 0;
        Q::CASN1Element signedPart(Q::Asn1Tag::Sequence);
        // The version is written as a one-byte INTEGER holding 0; ParseRequest has already
        // required version 0.
        signedPart.Append(Q::CASN1Element(Q::Asn1Tag::Integer, &zero, 1));
        signedPart.Append(r.subject);
        signedPart.Append(keyInfo);
        signedPart.Append(r.attributes);
        Q::CBuffer signedBytes;
        signedPart.Encode(signedBytes);
        info.signatureChecked = true;
        // Uses the public key carried in the request itself, so this only shows that the request
        // was signed by its own key.
        info.signatureVerifies = VerifySignedData(info.signatureOid, Bytes(signedBytes),
                                                  Bytes(r.signature.bytes), info.publicKeyBytes);
    }
    // The first extensionRequest attribute decides.
    ValueReader reader{info, "request"};
    const uint32_t count = r.attributes.GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        Q::CASN1Element attribute = r.attributes.GetChild(i);
        Q::CBuffer type;
        // Not an identifier: the type stays empty and matches nothing.
        (void)Q::ReadObjectIdentifier(attribute.GetChild(0), type);
        // Attributes of other types are skipped. Only the first extensionRequest attribute is
        // read, and any later one is ignored.
        if (!type.EqualsString(Q::Oid::ExtensionRequest))
            continue;
        Q::CASN1Element extensions;
        // The single value of the attribute's SET, which ParseRequest guarantees exists, must be a
        // list of extensions.
        if (!Q::ReadExtensions(extensions, attribute.GetChild(1).GetChild(0))) {
            reader.Fail("the extensionRequest attribute does not hold a list of extensions");
            return info;
        }
        // valuesRead records whether Extract succeeded; a failure leaves its reason in
        // valuesProblem.
        info.valuesRead = reader.Extract(r.subject, extensions);
        return info;
    }
    // Reached only when no attribute had the extensionRequest type, including a request with no
    // attributes.
    reader.Fail(
        "the request has no extensionRequest attribute (the custom attributes travel in its "
        "certificatePolicies extension)");
    return info;
}

// Reads a certificate as bare Base64 and keeps what later checks need: the signature algorithm,
// key bytes, signature bytes, the re-encoded to-be-signed part for CaVerifies, notAfter as text,
// and the custom values. Nothing in this function checks the signature itself.
SignedObjectInfo AnalyseCertificate(const std::string& text)
{
    SignedObjectInfo info;
    Q::CASN1Element top;
    // No StripArmour here, so PEM armour lines or embedded line breaks reach the Base64 decoder
    // unchanged.
    if (!DecodeText(text, top, info, " (the object takes bare Base64: no PEM armour lines)"))
        return info;
    Q::CCertificate certificate;
    // When the element is not a certificate, it is tried as a request so the message can say which
    // one it is; isRequest is set only on this path.
    if (!certificate.Decode(top)) {
        ParsedRequest r;
        std::string ignored;
        info.isRequest = ParseRequest(top, r, ignored);
        info.decodeCode = 3;
        info.decodeProblem = info.isRequest
            ? "this is a certificate request (PKCS#10), not a certificate"
            : "not an X.509 certificate";
        return info;
    }
    info.decoded = true;
    CheckSignatureAlgorithm(info, Text(certificate.signatureAlgorithm.algorithm));
    info.key = ReadKey(certificate.subjectPublicKeyAlgorithm, certificate.subjectPublicKey);
    info.publicKeyBytes = Bytes(certificate.subjectPublicKey.bytes);
    info.signatureBytes = Bytes(certificate.signatureValue.bytes);
    Q::CBuffer tbs;
    // The to-be-signed part is stored as re-encoded here; CaVerifies later checks the signature
    // against these bytes.
    certificate.GetTBSCertificate().Encode(tbs);
    info.tbsBytes = Bytes(tbs);
    const Q::CASN1Time& t = certificate.notAfter;
    char when[40];
    // The year is printed in full with %04u, and every other field has two digits. The "Z" suffix
    // is added only for a zero offset; any other offset is appended below.
    std::snprintf(when, sizeof when, "%04u-%s-%sT%s:%s:%s%s", t.year, TwoDigits(t.month).c_str(),
                  TwoDigits(t.day).c_str(), TwoDigits(t.hour).c_str(), TwoDigits(t.minute).c_str(),
                  TwoDigits(t.second).c_str(), t.offsetMinutes == 0 ? "Z" : "");
    info.notAfter = when;
    if (t.offsetMinutes != 0) {
        // The absolute offset is split into hours and minutes, so an offset of -90 minutes becomes
        // "-01:30".
        const int m = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
        info.notAfter += (t.offsetMinutes < 0 ? "-" : "+") +
            TwoDigits(static_cast<unsigned>(m / 60)) + ":" +
            TwoDigits(static_cast<unsigned>(m % 60));
    }
    ValueReader reader{info, "certificate"};
    // Without extensions there can be no policy text; the early return leaves valuesRead unset.
    if (!certificate.hasExtensions) {
        reader.Fail("the certificate has no extensions (it needs the certificatePolicies extension "
                    "with the "
                    "custom-attribute text)");
        return info;
    }
    // Values are read with the same rules as for requests, taking the subject and extensions from
    // the certificate.
    info.valuesRead = reader.Extract(certificate.subject, certificate.extensions);
    return info;
}

bool CaVerifies(const SignedObjectInfo& certificate, const SignedObjectInfo& ca)
{
    // Both objects must have decoded and the first must be a certificate; otherwise the answer is
    // false without any verification.
    if (!certificate.decoded || !ca.decoded || certificate.isRequest)
        return false;
    // The certificate's own signature algorithm and signature are checked against the CA's key
    // bytes. A CA key the RSA class cannot import makes this false.
    return VerifySignedData(certificate.signatureOid, certificate.tbsBytes,
                            certificate.signatureBytes, ca.publicKeyBytes);
}

// Gives why a CA certificate can never verify anything, or an empty string when it is usable. A
// usable CA can still fail to verify a particular certificate.
std::string CaProblem(const SignedObjectInfo& ca)
{
    if (!ca.decoded)
        return ca.decodeProblem;
    if (!ca.key.problem.empty())
        return ca.key.problem + ": it can never verify a certificate";
    return {};
}

namespace {

// Fallback wording when no recorded problem explains the result code.
std::string Meaning(int result) { return "result " + std::to_string(result); }

// Explains the result codes the two commands share. Codes 1 to 3 are decode stages, 4 is the
// signature and 5 is the subject and values. Any other code leaves d untouched, with an empty rule
// and no reasons.
void ExplainIntake(int result, const SignedObjectInfo& request, Diagnosis& d)
{
    // Codes 1 to 3 correspond to the decodeCode values set by DecodeText and the structure checks.
    if (result >= 1 && result <= 3) {
        d.rule = result == 1 ? "base64" : result == 2 ? "ber" : "structure";
        d.reasons.push_back(request.decodeProblem.empty() ? Meaning(result)
                                                          : request.decodeProblem);
    } else if (result == 4) {
        // For code 4, each problem found is listed. The rule names the first one found: the
        // signature algorithm before the key.
        if (!request.signatureProblem.empty()) {
            d.rule = "signatureAlgorithm";
            d.reasons.push_back(request.signatureProblem);
        }
        if (!request.key.problem.empty()) {
            // A key with a known bit length is rejected for its size, and any other key for its
            // type.
            if (d.rule.empty())
                d.rule = request.key.bits != 0 ? "keySize" : "keyType";
            d.reasons.push_back(request.key.problem);
        }
        // Without an algorithm or key problem, only the signature itself is left to blame.
        if (d.reasons.empty()) {
            d.rule = "signature";
            d.reasons.push_back(
                "the signature does not verify (the request was changed after signing, or signed "
                "with another key)");
        }
    } else if (result == 5) {
        d.rule = "subject";
        d.reasons.push_back(request.valuesProblem.empty()
                                ? "the subject or the custom attributes are not accepted"
                                : request.valuesProblem);
        // Notes from the policy search follow the main reason, so passed-over policies and
        // qualifiers are shown too.
        for (const auto& n : request.notes)
            d.reasons.push_back(n);
    }
}

// Maps a result code to its value slot. index holds the slot on success and is left at 10 on a
// miss, when the pointer is null.
const ValueSlot* SlotOf(int code, int& index)
{
    // Only codes 6 to 15 are present in kValueSlots, so any other code returns null.
    for (index = 0; index < 10; ++index)
        if (kValueSlots[index].code == code)
            return &kValueSlots[index];
    return nullptr;
}

} // namespace

// Builds the explanation for an enrolment result. Code 0 is success, codes 6 to 15 are a value
// mismatch against the expected values indexed by slot, and every other code is handled by
// ExplainIntake.
Diagnosis ExplainEnroll(int result, const SignedObjectInfo& request,
                        const std::string (&expected)[10], const bool (&given)[10])
{
    Diagnosis d;
    int slot = 0;
    if (result == 0) {
        d.rule = "ok";
    } else if (const ValueSlot* s = SlotOf(result, slot)) {
        d.rule = "mismatch";
        d.mismatch = true;
        d.field = s->key;
        d.expected = expected[slot];
        d.found = request.values[slot];
        // When the option was not given, the expected value is empty and the note explains that an
        // absent value was required.
        if (!given[slot])
            d.expectedNote = std::string("--") + s->option + " not given: the value must be absent";
        d.reasons.push_back(std::string(s->label) + " differs: expected " + QuoteValue(d.expected) +
                            ", found " + QuoteValue(d.found));
        // Lost-line-break hints follow the mismatch, since a run-together value is a common reason
        // for it.
        for (const auto& h : request.hints)
            d.reasons.push_back(h);
    } else {
        ExplainIntake(result, request, d);
    }
    return d;
}

// Builds the explanation for a renewal result. Codes 6 to 15 compare the request with the old
// certificate's values, 16 is a public-key mismatch and 17 is a problem with the old certificate.
// Every other code goes to ExplainIntake.
Diagnosis ExplainRenew(int result, const SignedObjectInfo& request, const SignedObjectInfo& oldCert,
                       const std::vector<SignedObjectInfo>& cas,
                       const std::vector<std::string>& caNames)
{
    Diagnosis d;
    int slot = 0;
    if (result == 0) {
        d.rule = "ok";
    } else if (const ValueSlot* s = SlotOf(result, slot)) {
        d.rule = "mismatch";
        d.mismatch = true;
        d.field = s->key;
        d.expected = oldCert.values[slot];
        d.found = request.values[slot];
        d.expectedNote = "the old certificate's value";
        d.reasons.push_back(std::string(s->label) + " differs: the old certificate holds " +
                            QuoteValue(d.expected) + ", the request " + QuoteValue(d.found));
        for (const auto& h : request.hints)
            d.reasons.push_back(h);
    } else if (result == 16) {
        // Only a fixed explanation; the key bytes themselves are not compared here.
        d.rule = "publicKey";
        d.reasons.push_back(
            "the request's public key differs from the old certificate's: a renewal request must "
            "carry the certificate's own key");
    } else if (result == 17) {
        d.rule = "oldCertificate";
        // Each stage of code 17 returns once it has its reason: first decoding, then the CA list,
        // then the CA signature, and only then the values.
        if (!oldCert.decoded) {
            d.reasons.push_back("the old certificate: " + oldCert.decodeProblem);
            return d;
        }
        // Without any CA certificate the signature check cannot run at all.
        if (cas.empty()) {
            d.reasons.push_back(
                "no CA certificate given (--ca): a renewal is accepted only for a certificate "
                "issued by a registered CA");
            return d;
        }
        bool verified = false;
        // The || stops calling CaVerifies once one CA has verified the certificate.
        for (const auto& ca : cas)
            verified = verified || CaVerifies(oldCert, ca);
        if (!verified) {
            // An unaccepted signature algorithm on the old certificate explains the failure
            // whichever CA is used.
            if (!oldCert.signatureProblem.empty())
                d.reasons.push_back("the old certificate's " + oldCert.signatureProblem);
            // The key note is added only when the algorithm was fine. It is marked as a note
            // because the old certificate's own key plays no part in checking its CA signature.
            if (!oldCert.key.problem.empty() && oldCert.signatureProblem.empty())
                d.reasons.push_back("note: the old certificate's own key is not usable either: " +
                                    oldCert.key.problem);
            // Each CA that can never verify is listed. caNames may be shorter than cas, in which
            // case the name is left empty.
            for (std::size_t i = 0; i < cas.size(); ++i) {
                const std::string problem = CaProblem(cas[i]);
                if (!problem.empty())
                    d.reasons.push_back("CA certificate " + (i < caNames.size() ? caNames[i] : "") +
                                        ": " + problem);
            }
            // With no specific problem found, the likeliest remaining cause is a different issuer.
            if (d.reasons.empty())
                d.reasons.push_back(
                    "the old certificate's signature is not verified by any of the given CA "
                    "certificates (was it issued by another CA?)");
            return d;
        }
        // The signature verified, so code 17 must come from the old certificate's values; its
        // notes follow.
        d.reasons.push_back("the old certificate: " +
                            (oldCert.valuesProblem.empty()
                                 ? std::string("its values are not accepted")
                                 : oldCert.valuesProblem));
        for (const auto& n : oldCert.notes)
            d.reasons.push_back(n);
    } else {
        ExplainIntake(result, request, d);
    }
    return d;
}

// Empty when the certificate decoded and has an accepted key. The signature algorithm is not
// considered here.
std::string ExplainEncodeCertificate(const SignedObjectInfo& certificate)
{
    if (!certificate.decoded)
        return certificate.decodeProblem;
    return certificate.key.problem;
}

// Only decoding matters for adding a CA; key problems are reported separately by CaProblem.
std::string ExplainAddCa(const SignedObjectInfo& certificate)
{
    return certificate.decoded ? std::string() : certificate.decodeProblem;
}

// Builds the JSON form of a diagnosis. "rule" and "reasons" are always present; the four mismatch
// fields appear only for a mismatch, and "expectedNote" only when it is non-empty.
Json DiagnosisJson(const Diagnosis& d)
{
    Json j = Json::Object();
    j.Set("rule", Json::String(d.rule));
    Json reasons = Json::Array();
    for (const auto& r : d.reasons)
        reasons.Push(Json::String(r));
    j.Set("reasons", reasons);
    if (d.mismatch) {
        j.Set("field", Json::String(d.field));
        j.Set("expected", Json::String(d.expected));
        j.Set("found", Json::String(d.found));
        if (!d.expectedNote.empty())
            j.Set("expectedNote", Json::String(d.expectedNote));
    }
    return j;
}

void ReportDiagnosis(const Diagnosis& d, Output& out)
{
    if (out.IsJson()) {
        // A successful result adds nothing to the JSON output, while text output still prints any
        // reasons.
        if (d.rule != "ok")
            out.Root().Set("diagnosis", DiagnosisJson(d));
        return;
    }
    for (const auto& r : d.reasons)
        std::printf("reason: %s\n", r.c_str());
    if (d.mismatch) {
        // The temporary string built for the note lives until the end of this statement, so its
        // c_str stays valid while printf runs.
        std::printf("expected: %s%s\n", QuoteValue(d.expected).c_str(),
                    d.expectedNote.empty() ? "" : (" (" + d.expectedNote + ")").c_str());
        std::printf("found: %s\n", QuoteValue(d.found).c_str());
    }
}

} // namespace velmora_cli
