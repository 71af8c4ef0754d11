// CRC4Generator, see include/quillet/rc4_generator.h.
#include "quillet/rc4_generator.h"

#include "platform/secure_zero.h"

#include <utility>

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

// s_ starts as the identity permutation, which a seed schedule then permutes.
CRC4Generator::CRC4Generator() noexcept
{
    for (uint32_t x = 0; x < 256; ++x)
        s_[x] = static_cast<uint8_t>(x);
}

CRC4Generator::~CRC4Generator()
{
    SecureZero(s_, sizeof s_);
    SecureZero(&i_, sizeof i_);
    SecureZero(&j_, sizeof j_);
}

void CRC4Generator::Schedule(const uint8_t* seed, uint32_t length) noexcept
{
    // The schedule runs at least 256 steps so every entry is swapped at least once, and one step
    // per seed byte if the seed is longer. For example, a 300-byte seed takes 300 steps, with x
    // wrapping to 0 at step 256.
    const uint64_t steps = length > 256 ? length : 256;
    uint32_t j = 0;
    uint32_t position = 0;
    for (uint64_t r = 0; r < steps; ++r) {
        const auto x = static_cast<uint32_t>(r & 0xff);
        j = (j + s_[x] + seed[position]) & 0xff;
        std::swap(s_[x], s_[j]);
        // Seed bytes repeat cyclically. A 16-byte seed is read 16 times over 256 steps.
        if (++position == length)
            position = 0;
    }
    // The schedule uses its own j, so the output stream's i_ and j_ are untouched. Setting fresh_
    // to false makes the next SetSeed reset first.
    SecureZero(&j, sizeof j);
    fresh_ = false;
}

void CRC4Generator::SetSeed(const void* seed, uint32_t length) noexcept
{
    // An empty seed leaves the state unchanged.
    if (length == 0)
        return;
    // Once the table has been scheduled, SetSeed restores the identity and zero indices so that it
    // starts over, whereas AddSeed mixes into the current table.
    if (!fresh_) {
        for (uint32_t x = 0; x < 256; ++x)
            s_[x] = static_cast<uint8_t>(x);
        i_ = 0;
        j_ = 0;
    }
    Schedule(static_cast<const uint8_t*>(seed), length);
}

void CRC4Generator::AddSeed(const void* seed, uint32_t length) noexcept
{
    if (length == 0)
        return;
    Schedule(static_cast<const uint8_t*>(seed), length);
}

bool CRC4Generator::GetBytes(void* out, uint32_t length) noexcept
{
    auto* o = static_cast<uint8_t*>(out);
    uint32_t i = i_;
    uint32_t j = j_;
    // For each byte: advance i, add s_[i] to j, swap the two entries, and output the entry at
    // their sum. i and j are written back afterwards, so the stream continues across calls.
    for (uint32_t n = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s_[i]) & 0xff;
        const uint8_t si = s_[j];
        const uint8_t sj = s_[i];
        s_[i] = si;
        s_[j] = sj;
        o[n] = s_[(si + sj) & 0xff];
    }
    i_ = i;
    j_ = j;
    // Always reports success.
    return true;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
