// MD4 (RFC 1320). The digest is the four state words A to D, little-endian.
//
// The buffering, the padding and the output are those MD4 and MD5 share
// (CMD4MD5Base, md5.h); this class adds the MD4 compression function.
#pragma once

#include "quillet/md5.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CMD4 final : public CMD4MD5Base {
public:
    CMD4() noexcept;
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
