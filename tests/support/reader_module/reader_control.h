// The settings of the test card-reader module, read from its control file.
//
// The control file is plain text, one setting per line, '#' starts a
// comment. The format is described in docs/test-reader-module.md.
#pragma once

#include "token/pkcs11.h"

#include <map>
#include <string>
#include <vector>

namespace Kestrav::Platform::Security::Crypto::Velmora::TestReader {

// What an injected fault does to a call.
enum class EFaultKind {
    Fail,    // the call answers rv without reaching the backend
    Shrink,  // C_GetAttributeValue with a buffer: the value reads one byte shorter
    Inflate, // C_GetAttributeValue size query: the length announced is `length`
};

// One injected fault on the named entry point. The first `skip` calls it
// applies to go through untouched, then `times` calls get it (times < 0:
// every later call). Shrink faults count only reads with a buffer, inflate
// faults only size queries (no buffer).
struct Fault {
    std::string function;
    EFaultKind kind = EFaultKind::Fail;
    CK_RV rv = CKR_FUNCTION_FAILED;
    CK_ULONG length = 0; // inflate: the length announced
    unsigned long skip = 0;
    long times = -1;
    // Run-time counters, reset whenever the control file changes.
    unsigned long seen = 0;
    long fired = 0;
};

struct ReaderControl {
    std::string backend;                 // the PKCS#11 module forwarded to
    std::string backendConf;             // SOFTHSM2_CONF for the backend ("" keeps the environment)
    std::string logPath;                 // call log ("" logs nothing)
    bool allCards = true;                // show every initialised token...
    std::vector<std::string> cardLabels; // ...or only these (empty: no card)
    std::map<std::string, std::string> serials; // token label -> serial shown
    bool initializeAlready = false; // C_Initialize answers CKR_CRYPTOKI_ALREADY_INITIALIZED
    bool writableData = true;       // data objects' CKA_VALUE can be set
    std::vector<Fault> faults;
};

// Parses the text of a control file into out. On a malformed line returns
// false with a message in error; out is then unspecified.
bool ParseReaderControl(const std::string& text, ReaderControl& out, std::string& error);

} // namespace Kestrav::Platform::Security::Crypto::Velmora::TestReader
