// The card holder's certificate on the card: class CKO_CERTIFICATE,
// certificate type CKC_X_509, label "cr", value the DER certificate.
#pragma once

#include "quillet/buffer.h"
#include "token/pkcs11_library.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

// Reads the certificate's value into buffer. The object is taken only when
// the search finds exactly one (two are asked for, so that two certificates
// with the label are told from one); true when its value was read. A value
// announced longer than kMaxCardValueLength (data_object.h) is not read.
// Never reports an error; on false buffer is left as it was (the caller
// empties it).
[[nodiscard]] bool ReadCertificate(const CPkcs11LibraryLock& lock, CK_SESSION_HANDLE session,
                                   Quillet::CBuffer& buffer);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
