// The digests by name; see include/quillet/digest_algorithm.h.
#include "quillet/digest_algorithm.h"

#include "quillet/hash_algorithm.h"
#include "quillet/md2.h"
#include "quillet/md4.h"
#include "quillet/md5.h"
#include "quillet/oids.h"
#include "quillet/sha1.h"
#include "quillet/sha2.h"

#include "platform/secure_zero.h"

#include <cstring>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

// One row per digest: its enumerator, its OID string and its output size in bytes.
struct SDigestRow {
    EDigestAlgorithm digest;
    const char* oid;
    uint32_t size;
};

// Both OID lookups search the rows in this order and stop at the first match.
constexpr SDigestRow kDigests[] = {
    {EDigestAlgorithm::md2, Oid::Md2, 16},       {EDigestAlgorithm::md4, Oid::Md4, 16},
    {EDigestAlgorithm::md5, Oid::Md5, 16},       {EDigestAlgorithm::sha1, Oid::Sha1, 20},
    {EDigestAlgorithm::sha224, Oid::Sha224, 28}, {EDigestAlgorithm::sha256, Oid::Sha256, 32},
    {EDigestAlgorithm::sha384, Oid::Sha384, 48}, {EDigestAlgorithm::sha512, Oid::Sha512, 64},
};

// A linear search; any value not in the table falls back to row 3, the SHA-1 row, the same
// fallback WithHash takes.
const SDigestRow& RowOf(EDigestAlgorithm digest) noexcept
{
    for (const SDigestRow& row : kDigests) {
        if (row.digest == digest)
            return row;
    }
    return kDigests[3]; // not reached for a valid enumerator
}

// Calls f with a fresh, initialised hash object of the digest on the stack
// (its destructor wipes it).
template <class THash, class F>
void Run(F& f) noexcept
{
    THash hash;
    hash.Init();
    // f sees the object only through IHashAlgorithm, so Update and Final are called through the
    // interface.
    f(static_cast<IHashAlgorithm&>(hash));
}

template <class F>
void WithHash(EDigestAlgorithm digest, F&& f) noexcept
{
    switch (digest) {
    case EDigestAlgorithm::md2: return Run<CMD2>(f);
    case EDigestAlgorithm::md4: return Run<CMD4>(f);
    case EDigestAlgorithm::md5: return Run<CMD5>(f);
    case EDigestAlgorithm::sha224: return Run<CSHA224>(f);
    case EDigestAlgorithm::sha256: return Run<CSHA256>(f);
    case EDigestAlgorithm::sha384: return Run<CSHA384>(f);
    case EDigestAlgorithm::sha512: return Run<CSHA512>(f);
    // SHA-1 and any value outside the enumerators fall through to CSHA1, so hash and table row
    // agree.
    case EDigestAlgorithm::sha1: break;
    }
    Run<CSHA1>(f);
}

} // namespace

// A null OID or one that matches no row returns false and leaves out unchanged.
bool DigestAlgorithmFromOid(const char* oid, EDigestAlgorithm& out) noexcept
{
    if (oid == nullptr)
        return false;
    for (const SDigestRow& row : kDigests) {
        if (std::strcmp(row.oid, oid) == 0) {
            out = row.digest;
            return true;
        }
    }
    return false;
}

bool DigestAlgorithmFromOid(const CBuffer& oid, EDigestAlgorithm& out) noexcept
{
    for (const SDigestRow& row : kDigests) {
        // Each row's string is compared with the buffer by EqualsString.
        if (oid.EqualsString(row.oid)) {
            out = row.digest;
            return true;
        }
    }
    return false;
}

const char* DigestAlgorithmOid(EDigestAlgorithm digest) noexcept { return RowOf(digest).oid; }

uint32_t DigestAlgorithmSize(EDigestAlgorithm digest) noexcept { return RowOf(digest).size; }

void ComputeDigest(EDigestAlgorithm digest, const void* data, uint32_t length,
                   uint8_t* out) noexcept
{
    // Run has already called Init, so the fresh object goes straight to Update and Final.
    WithHash(digest, [&](IHashAlgorithm& hash) noexcept {
        hash.Update(data, length);
        hash.Final(out);
    });
}

void Mgf1(EDigestAlgorithm digest, const uint8_t* seed, uint32_t seedLength, uint8_t* out,
          uint32_t length) noexcept
{
    WithHash(digest, [&](IHashAlgorithm& hash) noexcept {
        const uint32_t size = hash.GetDigestSize();
        uint8_t block[kMaxDigestSize];
        // Each block hashes the seed and then the counter as four big-endian bytes; with length 50
        // and SHA-256 (32 bytes), counter 0 fills bytes 0 to 31 and counter 1 the last 18; length
        // 0 hashes nothing.
        for (uint32_t done = 0, counter = 0; done < length; ++counter) {
            const uint8_t c[4] = {
                static_cast<uint8_t>(counter >> 24), static_cast<uint8_t>(counter >> 16),
                static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)};
            // Init runs for every block, since each counter's hash must start from a fresh state.
            hash.Init();
            hash.Update(seed, seedLength);
            hash.Update(c, 4);
            hash.Final(block);
            const uint32_t take = length - done < size ? length - done : size;
            std::memcpy(out + done, block, take);
            done += take;
        }
        // The block holds output bytes, so it is wiped before the lambda returns.
        SecureZero(block, sizeof block);
    });
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
