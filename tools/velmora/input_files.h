// Reading the files a user hands to the command: requests, certificates,
// card values. Users keep these as PEM, DER or bare Base64; the objects want
// bare Base64 text (requests may also carry their armour). These helpers turn
// any of the three forms into the text the objects take.
#pragma once

#include "args.h"

#include <string>

namespace velmora_cli {

// The whole content of a file, or of standard input for "-". Throws
// UsageError when the file cannot be read.
std::string ReadFileOrStdin(const std::string& path);

// Standard Base64 with padding and no line breaks.
std::string Base64Encode(const std::string& bytes);
// Decodes standard Base64, skipping white space. False for anything else.
bool Base64Decode(const std::string& text, std::string& out);

enum class InputForm { pem, der, base64 };
const char* InputFormName(InputForm form);

// Turns the content of a file into bare Base64 text without line breaks.
// PEM: the body of the first armoured block (any label); DER: the bytes
// encoded; Base64: the text with white space removed. Throws UsageError
// naming `what` when the content is none of these.
std::string ToBareBase64(const std::string& content, const std::string& what,
                         InputForm* formOut = nullptr);

// A value given either directly as Base64 text (passed on unchanged, also
// when empty) or as a file (PEM, DER or Base64; with anyBinary, any bytes
// that are neither PEM nor Base64 count as the raw value, as for a card
// signature). Exactly one of the two options must be given; a file's value
// comes back as bare Base64.
std::string ValueOrFile(const ParsedArgs& args, const std::string& valueOption,
                        const std::string& fileOption, const std::string& what,
                        bool anyBinary = false);

} // namespace velmora_cli
