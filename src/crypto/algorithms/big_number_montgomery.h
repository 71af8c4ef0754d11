// Montgomery arithmetic behind CBigNumber::ModExp (big_number_mod_exp.cpp).
//
// Residues are arrays of 64-bit limbs. All the quadratic work of a product,
// a square or a reduction is rows of the form r += a * w; the row kernel is
// chosen once per CMontgomery: a portable one on __int128, and on x86-64
// processors with BMI2 and ADX one built from the MULX and ADCX intrinsics
// (compiled for those instructions only, entered only when the processor
// has them). Both give identical results; the path can be forced so that
// tests check each one on any machine that has it.
#pragma once

#include "quillet/big_number.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace MontgomeryKernel {

enum class EPath : int {
    automatic = 0, // the fastest the processor has
    portable = 1,
    mulxAdx = 2,
};

// Whether the processor can run the path (portable and automatic: always).
[[nodiscard]] bool IsAvailable(EPath path) noexcept;
// Test seam: every CMontgomery made afterwards uses the path (automatic
// restores the choice by processor). An unavailable path: false, nothing
// changes.
bool ForcePath(EPath path) noexcept;
// The path a CMontgomery made now uses (never automatic).
EPath ActivePath() noexcept;

} // namespace MontgomeryKernel

// Limbs of a Montgomery residue: a modulus of up to 129 words.
inline constexpr uint32_t kMontgomeryMaxLimbs = (CBigNumber::kCapacityWords + 1) / 2;

// A residue in Montgomery form: x * R mod N with R = 2^(64 n).
struct MontValue {
    uint64_t limbs[kMontgomeryMaxLimbs];
};

// Montgomery arithmetic modulo an odd N given as lm 32-bit words (lm >= 1).
// Every value it hands out is fully reduced (below N). The destructor wipes
// every member: the modulus may be a secret prime, and -N^-1 mod 2^64 gives
// away its low 64 bits.
class CMontgomery {
public:
    CMontgomery(const uint32_t* m, uint32_t lm) noexcept;
    CMontgomery(const CMontgomery&) = delete;
    CMontgomery& operator=(const CMontgomery&) = delete;
    ~CMontgomery();

    uint32_t Limbs() const noexcept { return n_; }
    const uint64_t* Modulus() const noexcept { return modulus_; }

    // r = a * b / R mod N; r may be a or b.
    void Multiply(MontValue& r, const MontValue& a, const MontValue& b) noexcept;
    // r = a * a / R mod N, each cross product formed once; r may be a.
    void Square(MontValue& r, const MontValue& a) noexcept;
    // r = a / R mod N: out of Montgomery form; r may be a.
    void FromMontgomery(MontValue& r, const MontValue& a) noexcept;

private:
    // r = wide / R mod N for wide below N * R (2n limbs).
    void Reduce(MontValue& r) noexcept;

    uint64_t n0Inverse_;
    uint64_t modulus_[kMontgomeryMaxLimbs];
    uint64_t wide_[2 * kMontgomeryMaxLimbs + 1];
    uint32_t n_;
    bool mulxAdx_; // the MULX/ADX rows, else the portable ones
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
