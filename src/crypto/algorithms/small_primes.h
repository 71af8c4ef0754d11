// The constant table of small primes used for trial division: the 1027 odd
// primes from 3 to 8191 in increasing order (2 is not in it).
#pragma once

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

inline constexpr uint32_t kSmallOddPrimeCount = 1027;
extern const uint16_t kSmallOddPrimes[kSmallOddPrimeCount];

} // namespace Kestrav::Platform::Security::Crypto::Quillet
