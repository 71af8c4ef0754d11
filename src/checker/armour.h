// Removal of the PEM armour from request text.
#pragma once

#include <string>

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Deletes, in this order, every occurrence anywhere in the text of
// "-----BEGIN NEW CERTIFICATE REQUEST-----", of
// "-----END NEW CERTIFICATE REQUEST-----", of LF and of CR. Nothing else is
// removed: other header forms stay (and fail Base64 decoding), and spaces and
// tabs are left to the Base64 decoder, which skips them.
void StripArmour(std::string& text);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
