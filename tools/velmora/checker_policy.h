// The algorithm policy of the request checks (--policy) and the checker
// object that applies it (Pkcs10Checker2).
//
// Under classic the command explains a refusal with its own reading of the
// request (diagnosis.h), as it always has. Under modern and strict the
// object's LastRefusal is the reason: it names the rule in the same words.
#pragma once

#include "args.h"
#include "com.h"
#include "diagnosis.h"

#include <string>

// The --policy lines of the help texts (a literal, to join the others).
#define VELMORA_POLICY_HELP                                                                        \
    "  --policy P       the algorithm policy (default modern):\n"                                  \
    "                   classic  md2, md4, md5, sha1 with RSA; RSA keys of 512 to 2048 bits\n"     \
    "                   modern   classic, and sha224, sha256, sha384, sha512 with RSA,\n"          \
    "                            RSASSA-PSS with SHA-2, ECDSA with SHA-2 on P-256 and\n"           \
    "                            P-384; RSA keys of up to 8192 bits\n"                             \
    "                   strict   modern without md2, md4, md5 and sha1\n"

namespace velmora_cli {

enum class Policy : vm::LONG { classic = 0, modern = 1, strict = 2 };

// The --policy option (classic, modern or strict; modern when not given).
inline OptionSpec PolicyOptionSpec() { return {"policy"}; }
// The policy of --policy; throws UsageError for any other word.
Policy ReadPolicy(const ParsedArgs& args);
const char* PolicyName(Policy policy);

// A Pkcs10Checker2 set to the policy.
ComPtr<vm::IPkcs10Checker2> CreateChecker(Policy policy);
// The object's LastRefusal (empty when it has none).
std::string LastRefusal(vm::IPkcs10Checker2* checker);

// For the results the policy decides (chkBadSignature, chkInvalidCert)
// replaces the reasons of a diagnosis by the object's refusal text (one
// reason), and for chkBadSignature sets the rule from it:
// "signatureAlgorithm", "keySize", "keyType" or "signature". Nothing for
// other results or an empty refusal.
void UseRefusal(int result, const std::string& refusal, Diagnosis& d);

// What a refusal text says about a request's signature: whether it refuses
// the signature algorithm, the key, or the signature itself.
struct RefusedSignature {
    bool algorithm = false;
    bool key = false;
};
RefusedSignature ReadSignatureRefusal(const std::string& refusal);

} // namespace velmora_cli
