// CRSABlock: the scratch block of an RSA operation (a padded message, a
// signature or ciphertext being opened), big enough for the largest key and
// overwritten with zeros when it goes out of scope, on every path.
#pragma once

#include "platform/secure_zero.h"
#include "quillet/rsa_base.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet::Detail {

struct CRSABlock {
    uint8_t bytes[CRSABase::kMaxKeyBytes];
    CRSABlock() noexcept = default;
    CRSABlock(const CRSABlock&) = delete;
    CRSABlock& operator=(const CRSABlock&) = delete;
    ~CRSABlock() { Velmora::Platform::SecureZero(bytes, sizeof(bytes)); }
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet::Detail
