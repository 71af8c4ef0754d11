// Montgomery arithmetic behind CBigNumber::ModExp (big_number_mod_exp.cpp)
// and behind the wide public operation of CRSAPublicKey (rsa_public_key.cpp).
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
// Limbs of the wide public path (CRSAPublicKey): a modulus of up to 8192 bits.
inline constexpr uint32_t kWideMontgomeryLimbs = 128;

// A residue in Montgomery form: x * R mod N with R = 2^(64 n), in room for
// a modulus of up to MaxLimbs limbs.
template <uint32_t MaxLimbs>
struct MontValueOf {
    uint64_t limbs[MaxLimbs];
};

// Montgomery arithmetic modulo an odd N given as lm 32-bit words (1 <= lm
// <= 2 MaxLimbs). Every value it hands out is fully reduced (below N). The
// destructor wipes every member: the modulus may be a secret prime, and
// -N^-1 mod 2^64 gives away its low 64 bits. Made for MaxLimbs =
// kMontgomeryMaxLimbs (CBigNumber) and kWideMontgomeryLimbs.
template <uint32_t MaxLimbs>
class CMontgomeryOf {
public:
    using Value = MontValueOf<MaxLimbs>;

    CMontgomeryOf(const uint32_t* m, uint32_t lm) noexcept;
    CMontgomeryOf(const CMontgomeryOf&) = delete;
    CMontgomeryOf& operator=(const CMontgomeryOf&) = delete;
    ~CMontgomeryOf();

    uint32_t Limbs() const noexcept { return n_; }
    const uint64_t* Modulus() const noexcept { return modulus_; }

    // r = a * b / R mod N; r may be a or b.
    void Multiply(Value& r, const Value& a, const Value& b) noexcept;
    // r = a * a / R mod N, each cross product formed once; r may be a.
    void Square(Value& r, const Value& a) noexcept;
    // r = a / R mod N: out of Montgomery form; r may be a.
    void FromMontgomery(Value& r, const Value& a) noexcept;

private:
    // r = wide / R mod N for wide below N * R (2n limbs).
    void Reduce(Value& r) noexcept;

    uint64_t n0Inverse_;
    uint64_t modulus_[MaxLimbs];
    uint64_t wide_[2 * MaxLimbs + 1];
    uint32_t n_;
    bool mulxAdx_; // the MULX/ADX rows, else the portable ones
};

extern template class CMontgomeryOf<kMontgomeryMaxLimbs>;
extern template class CMontgomeryOf<kWideMontgomeryLimbs>;

// The arithmetic behind CBigNumber::ModExp.
using MontValue = MontValueOf<kMontgomeryMaxLimbs>;
using CMontgomery = CMontgomeryOf<kMontgomeryMaxLimbs>;

} // namespace Kestrav::Platform::Security::Crypto::Quillet
