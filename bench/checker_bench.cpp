// The enrolment check of a request, end to end, against the same work done
// with OpenSSL's libcrypto, on the same request texts (the OpenSSL-made
// fixtures with 1024- and 2048-bit keys): strip the armour, Base64-decode,
// parse the request, verify its self-signature, read the six subject
// attributes and the policy text, split the text and compare the ten values.
// The check is also measured through the component's binary interface
// (IPkcs10Checker::CheckEnroll on the object's vtable, the request and the
// values as automation strings), on one thread and on two threads at once,
// each with its own object.
#include "checker/enroll.h"
#include "checker/subject_values.h"
#include "component/pkcs10_checker.h"
#include "velmora/exports.h"
#include "velmora/guids.h"

#include <benchmark/benchmark.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

namespace V = Kestrav::Platform::Security::Crypto::Velmora;
using namespace Kestrav::Platform::Security::Crypto::Velmora;

// The fixtures of the checker tests, found from the source tree's root (not
// from __FILE__, which a compiler cache may make relative to the build).
std::string FixtureDirectory() { return std::string(VELMORA_SOURCE_DIR) + "/tests/data/checker/"; }

// Reads the fixture named full-sha1-<bits>.pem, so an argument of 2048 reads full-sha1-2048.pem.
// The file is read in binary mode so line endings stay as they are. If the file cannot be read,
// the returned text is empty.
std::string RequestText(int64_t bits)
{
    const std::string path = FixtureDirectory() + "full-sha1-" + std::to_string(bits) + ".pem";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The values the fixtures carry, in slot order.
constexpr const char* kExpected[V::kSubjectSlotCount] = {
    "Ann Example", "Unit", "Org", "Town", "ann@example.org", "SI", "42", "1234", "99", "1000",
};

// Times the library's own enrolment check on the armoured request text. The expected values are
// built once, outside the timed loop, and the same text and values are reused on every iteration.
void Quillet_CheckEnroll(benchmark::State& state)
{
    const std::string text = RequestText(state.range(0));
    V::SubjectValues expected;
    for (uint32_t slot = 0; slot < V::kSubjectSlotCount; ++slot)
        expected.Set(slot, kExpected[slot]);
    // One check runs untimed before the loop. If it fails, the benchmark is reported as an error
    // instead of timing a failing path that may stop early.
    if (V::CheckEnrollRequest(text, expected, true) != V::chkOK) {
        state.SkipWithError("the request does not check");
        return;
    }
    // Each iteration repeats the whole check on the unchanged text. DoNotOptimize keeps the result
    // code live, so the call cannot be dropped.
    for (auto _ : state) {
        V::EPkcs10CheckResult code = V::CheckEnrollRequest(text, expected, true);
        benchmark::DoNotOptimize(code);
    }
    // Counting one item per iteration makes the report show requests checked per second.
    state.SetItemsProcessed(state.iterations());
}

// An automation string from UTF-8 text of ASCII characters.
BSTR AutomationString(const std::string& text)
{
    // Each char becomes one UTF-16 unit by value. This is correct only for the ASCII text
    // described above. The caller owns the returned string and must release it with SysFreeString.
    std::u16string units(text.begin(), text.end());
    return SysAllocString(units.c_str());
}

// Runs the same check through the interface pointer. The object is created with no outer object,
// and the request and values are passed as automation strings. When registered with two threads,
// each thread runs this whole body, so each thread creates, uses and releases its own object.
void Quillet_CheckEnrollVtable(benchmark::State& state)
{
    const std::string text = RequestText(state.range(0));
    IPkcs10Checker* checker = nullptr;
    if (FAILED(V::CPkcs10Checker::Create(nullptr, IID_IPkcs10Checker,
                                         reinterpret_cast<void**>(&checker)))) {
        state.SkipWithError("no checker object");
        return;
    }
    BSTR request = AutomationString(text);
    // CheckEnroll's order: UserId, CommonName, Organization, OrgUnit,
    // Locality, Email, Country, LegalSubjectId, PersonalId, TransactionLimit.
    static constexpr int kOrder[] = {6, 0, 2, 1, 3, 4, 5, 7, 8, 9};
    BSTR values[10];
    // values[k] is kExpected[kOrder[k]], which puts the slots into CheckEnroll's argument order.
    // For example, values[0] is kExpected[6] ("42", the UserId) and values[1] is kExpected[0]
    // ("Ann Example", the CommonName).
    for (int k = 0; k < 10; ++k)
        values[k] = AutomationString(kExpected[kOrder[k]]);
    // The lambda counts as a pass only when both the call's HRESULT succeeds and the result code
    // written through the last argument is chkOK. The captured strings are reused on every call.
    const auto check = [&]() {
        EPkcs10CheckResult code = chkOK;
        const HRESULT hr = checker->CheckEnroll(request, values[0], values[1], values[2], values[3],
                                                values[4], values[5], values[6], values[7],
                                                values[8], values[9], VARIANT_TRUE, &code);
        return SUCCEEDED(hr) && code == chkOK;
    };
    // This first call is untimed and only confirms that the fixture passes. A failure marks the
    // benchmark as an error and skips the timed loop.
    if (!check()) {
        state.SkipWithError("the request does not check");
    } else {
        for (auto _ : state) {
            const bool ok = check();
            benchmark::DoNotOptimize(ok);
        }
    }
    // Nothing returns early after Create succeeds, so the cleanup below runs on both the skip path
    // and the timed path. Every BSTR is freed, and the single reference obtained from Create is
    // released.
    state.SetItemsProcessed(state.iterations());
    for (BSTR value : values)
        SysFreeString(value);
    SysFreeString(request);
    checker->Release();
}

// ------------------------------------------------------------------ OpenSSL

constexpr int kSubjectNids[] = {NID_commonName,   NID_organizationalUnitName, NID_organizationName,
                                NID_localityName, NID_pkcs9_emailAddress,     NID_countryName};

// Converts the ASN.1 string to UTF-8 and stores it in the given slot. It returns true only when
// the slot was empty before. A repeated attribute, such as two common names, therefore makes the
// caller fail. A negative length from the conversion also returns false, and the slot is left
// untouched.
bool StoreString(std::string* slots, int slot, const ASN1_STRING* value)
{
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, value);
    if (n < 0)
        return false;
    const bool fresh = slots[slot].empty();
    slots[slot].assign(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    return fresh;
}

// Walks every RDN entry of the subject and maps its NID to a slot by its position in kSubjectNids.
// For example, NID_organizationalUnitName is at index 1, so it fills slot 1, which is "Unit" in
// kExpected. An entry whose NID is not one of the six fails the whole read.
bool ReadSubject(X509_REQ* request, std::string* slots)
{
    const X509_NAME* name = X509_REQ_get_subject_name(request);
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
        int slot = -1;
        // The scan does not stop at a match. Since the six NIDs are distinct, at most one index
        // matches anyway.
        for (int k = 0; k < 6; ++k) {
            if (kSubjectNids[k] == nid)
                slot = k;
        }
        if (slot < 0 || !StoreString(slots, slot, X509_NAME_ENTRY_get_data(entry)))
            return false;
    }
    return true;
}

bool ReadPolicyText(X509_REQ* request, std::string& text)
{
    // Returns a new stack that this function owns and frees at the end. A request without an
    // extension request attribute yields null, which is treated as "no policy text".
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request);
    if (extensions == nullptr)
        return false;
    bool found = false;
    // With the second argument set to 1, the text is parsed only as a dotted OID and never looked
    // up as a name. The object is freed after the search.
    ASN1_OBJECT* idPe = OBJ_txt2obj("1.3.6.1.5.5.7.1", 1);
    // The found flag ends all three nested loops. Only the first matching CPS qualifier is used.
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions) && !found; ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
        if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) != NID_certificate_policies)
            continue;
        // A certificatePolicies extension that does not decode is skipped rather than treated as
        // an error.
        auto* policies = static_cast<CERTIFICATEPOLICIES*>(X509V3_EXT_d2i(extension));
        if (policies == nullptr)
            continue;
        for (int p = 0; p < sk_POLICYINFO_num(policies) && !found; ++p) {
            POLICYINFO* policy = sk_POLICYINFO_value(policies, p);
            if (OBJ_cmp(policy->policyid, idPe) != 0 || policy->qualifiers == nullptr)
                continue;
            for (int q = 0; q < sk_POLICYQUALINFO_num(policy->qualifiers) && !found; ++q) {
                POLICYQUALINFO* qualifier = sk_POLICYQUALINFO_value(policy->qualifiers, q);
                if (OBJ_obj2nid(qualifier->pqualid) != NID_id_qt_cps)
                    continue;
                // The qualifier's bytes are copied raw, with no character-set conversion. Its
                // length comes from the ASN.1 string, not from a terminator.
                text.assign(
                    reinterpret_cast<const char*>(ASN1_STRING_get0_data(qualifier->d.cpsuri)),
                    static_cast<std::size_t>(ASN1_STRING_length(qualifier->d.cpsuri)));
                found = true;
            }
        }
        CERTIFICATEPOLICIES_free(policies);
    }
    ASN1_OBJECT_free(idPe);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    return found;
}

// Splits the text at '\n' into "key: value" lines and stores each value in slot 6 plus the key's
// index. For example, "personalID: 99" stores "99" in slot 8. A line without ": ", an unknown key,
// or a key seen twice fails the split. Empty lines are skipped, so a trailing newline is accepted.
bool SplitPolicyText(const std::string& text, std::string* slots)
{
    static constexpr std::string_view keys[] = {"LumenUserID", "legalSubjectID", "personalID",
                                                "transactionLimit"};
    std::string_view rest(text);
    while (true) {
        // When no newline is left, substr takes the rest of the text, which is the last line.
        const std::size_t feed = rest.find('\n');
        const std::string_view line = rest.substr(0, feed);
        if (!line.empty()) {
            const std::size_t colon = line.find(": ");
            if (colon == std::string_view::npos)
                return false;
            int slot = -1;
            for (int k = 0; k < 4; ++k) {
                if (keys[k] == line.substr(0, colon))
                    slot = 6 + k;
            }
            if (slot < 0 || !slots[slot].empty())
                return false;
            slots[slot] = line.substr(colon + 2);
        }
        // An empty text reaches this point without filling any slot and returns true. The caller's
        // check that slot 6 is non-empty catches that case.
        if (feed == std::string_view::npos)
            return true;
        rest.remove_prefix(feed + 1);
    }
}

// Does the same work with libcrypto. It returns 0 when every stage passes; otherwise it returns 1
// for a Base64 failure, 3 for a DER failure, 4 for a bad self-signature, 5 for missing or
// malformed policy text or subject, and 6 to 15 for a value that differs.
int OpenSslCheckEnroll(const std::string& pem)
{
    // The Base64 lines without the armour lines and line breaks.
    std::string body;
    body.reserve(pem.size());
    std::size_t pos = 0;
    // Lines starting with "-----" are dropped, and a trailing '\r' is cut, so CRLF files give the
    // same body as LF files.
    while (pos < pem.size()) {
        std::size_t end = pem.find('\n', pos);
        if (end == std::string::npos)
            end = pem.size();
        std::size_t stop = end;
        if (stop > pos && pem[stop - 1] == '\r')
            --stop;
        if (pem.compare(pos, 5, "-----") != 0)
            body.append(pem, pos, stop - pos);
        pos = end + 1;
    }
    // EVP_DecodeBlock writes 3 bytes for each 4 characters, so the output is sized to match. For
    // example, a 1000-character body needs 750 bytes.
    std::string der(body.size() / 4 * 3, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    const int n = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(body.data()),
                                  static_cast<int>(body.size()));
    if (n < 0)
        return 1;
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding positions as output bytes, so one byte is removed for each
    // trailing '='. A body ending in "==" gives n - 2.
    for (std::size_t pad = body.size(); pad > 0 && body[pad - 1] == '='; --pad)
        --length;

    // d2i advances the pointer it is given, so a copy is passed and out is left unchanged.
    const unsigned char* cursor = out;
    X509_REQ* request = d2i_X509_REQ(nullptr, &cursor, static_cast<long>(length));
    if (request == nullptr)
        return 3;
    int code = 0;
    std::string slots[V::kSubjectSlotCount];
    std::string policyText;
    // The key belongs to the request and is freed together with it at the end. It must not be
    // freed separately.
    EVP_PKEY* key = X509_REQ_get0_pubkey(request);
    // X509_REQ_verify returns 1 only for a good signature. 0 means a mismatch and a negative value
    // means an error, and both give code 4.
    if (key == nullptr || X509_REQ_verify(request, key) != 1)
        code = 4;
    else if (!ReadPolicyText(request, policyText) || !SplitPolicyText(policyText, slots) ||
             !ReadSubject(request, slots) || slots[0].empty() || slots[6].empty())
        code = 5;
    else {
        // Maps each slot to a result code. Only the first slot that differs is reported, because
        // the loop stops once code is nonzero. For example, an organization mismatch (slot 2)
        // gives 7.
        static constexpr int codes[] = {6, 8, 7, 9, 10, 11, 12, 13, 14, 15};
        for (uint32_t slot = 0; slot < V::kSubjectSlotCount && code == 0; ++slot) {
            if (slots[slot] != kExpected[slot])
                code = codes[slot];
        }
    }
    X509_REQ_free(request);
    return code;
}

// Mirrors Quillet_CheckEnroll: one untimed check first, then the same text is checked on every
// iteration, counted as items.
void OpenSSL_CheckEnroll(benchmark::State& state)
{
    const std::string text = RequestText(state.range(0));
    if (OpenSslCheckEnroll(text) != 0) {
        state.SkipWithError("the request does not check");
        return;
    }
    for (auto _ : state) {
        int code = OpenSslCheckEnroll(text);
        benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(Quillet_CheckEnroll)->Arg(1024)->Arg(2048);
BENCHMARK(OpenSSL_CheckEnroll)->Arg(1024)->Arg(2048);
// Each thread count runs the function on that many threads at once. UseRealTime reports wall-clock
// time, which shows whether two objects checking in parallel slow each other down.
BENCHMARK(Quillet_CheckEnrollVtable)->Arg(1024)->Arg(2048)->Threads(1)->Threads(2)->UseRealTime();
// The same libcrypto check under another name, with 2048-bit keys only, on one and two threads in
// wall-clock time. It is the reference for the threaded rows above.
BENCHMARK(OpenSSL_CheckEnroll)
    ->Name("OpenSSL_CheckEnroll_threads")
    ->Arg(2048)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();
