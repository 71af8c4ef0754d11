// Montgomery arithmetic and its row kernels; see big_number_montgomery.h.
#include "crypto/algorithms/big_number_montgomery.h"

#include "platform/secure_zero.h"

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLET_MULX_ADX 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace Kestrav::Platform::Security::Crypto::Quillet {

using Velmora::Platform::SecureZero;

namespace {

__extension__ typedef unsigned __int128 UInt128;

inline uint64_t PortableRow(uint64_t* r, const uint64_t* a, uint32_t n, uint64_t w) noexcept
{
    uint64_t carry = 0;
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        UInt128 t0 = static_cast<UInt128>(a[j]) * w + r[j] + carry;
        r[j] = static_cast<uint64_t>(t0);
        UInt128 t1 =
            static_cast<UInt128>(a[j + 1]) * w + r[j + 1] + static_cast<uint64_t>(t0 >> 64);
        r[j + 1] = static_cast<uint64_t>(t1);
        UInt128 t2 =
            static_cast<UInt128>(a[j + 2]) * w + r[j + 2] + static_cast<uint64_t>(t1 >> 64);
        r[j + 2] = static_cast<uint64_t>(t2);
        UInt128 t3 =
            static_cast<UInt128>(a[j + 3]) * w + r[j + 3] + static_cast<uint64_t>(t2 >> 64);
        r[j + 3] = static_cast<uint64_t>(t3);
        carry = static_cast<uint64_t>(t3 >> 64);
    }
    for (; j < n; ++j) {
        const UInt128 t = static_cast<UInt128>(a[j]) * w + r[j] + carry;
        r[j] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
    return carry;
}

#if defined(QUILLET_MULX_ADX)
// Four limbs at a time: the four products first (MULX leaves the flags
// alone), then one carry chain that forms a[j .. j+4) * w + carry as five
// limbs, then one that adds it into r. Each chain stays in the carry flag;
// the high limb of a product is at most 2^64 - 2, so no chain overflows.
__attribute__((target("bmi2,adx"))) uint64_t MulxAdxRow(uint64_t* r, const uint64_t* a, uint32_t n,
                                                        uint64_t w) noexcept
{
    using Limb = unsigned long long;
    Limb carry = 0;
    for (uint32_t blocks = n / 4; blocks > 0; --blocks, a += 4, r += 4) {
        Limb h0, h1, h2, h3, s0, s1, s2, s3, t0, t1, t2, t3;
        const Limb l0 = _mulx_u64(a[0], w, &h0);
        const Limb l1 = _mulx_u64(a[1], w, &h1);
        const Limb l2 = _mulx_u64(a[2], w, &h2);
        const Limb l3 = _mulx_u64(a[3], w, &h3);
        unsigned char c = _addcarryx_u64(0, l0, carry, &s0);
        c = _addcarryx_u64(c, l1, h0, &s1);
        c = _addcarryx_u64(c, l2, h1, &s2);
        c = _addcarryx_u64(c, l3, h2, &s3);
        const Limb s4 = h3 + c;
        c = _addcarryx_u64(0, r[0], s0, &t0);
        c = _addcarryx_u64(c, r[1], s1, &t1);
        c = _addcarryx_u64(c, r[2], s2, &t2);
        c = _addcarryx_u64(c, r[3], s3, &t3);
        r[0] = t0;
        r[1] = t1;
        r[2] = t2;
        r[3] = t3;
        carry = s4 + c;
    }
    for (uint32_t left = n % 4; left > 0; --left, ++a, ++r) {
        Limb h, s, t;
        const Limb l = _mulx_u64(a[0], w, &h);
        unsigned char c = _addcarryx_u64(0, l, carry, &s);
        h += c;
        c = _addcarryx_u64(0, r[0], s, &t);
        r[0] = t;
        carry = h + c;
    }
    return carry;
}

bool ProcessorHasMulxAdx() noexcept
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    constexpr unsigned kBmi2 = 1u << 8;
    constexpr unsigned kAdx = 1u << 19;
    return (ebx & kBmi2) != 0 && (ebx & kAdx) != 0;
}
#else
bool ProcessorHasMulxAdx() noexcept { return false; }
#endif

std::atomic<int> forcedPath{static_cast<int>(MontgomeryKernel::EPath::automatic)};

} // namespace

namespace MontgomeryKernel {

bool IsAvailable(EPath path) noexcept
{
    if (path == EPath::mulxAdx) {
        static const bool available = ProcessorHasMulxAdx();
        return available;
    }
    return path == EPath::portable || path == EPath::automatic;
}

bool ForcePath(EPath path) noexcept
{
    if (!IsAvailable(path))
        return false;
    forcedPath.store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}

EPath ActivePath() noexcept
{
    const auto path = static_cast<EPath>(forcedPath.load(std::memory_order_relaxed));
    if (path != EPath::automatic)
        return path;
    return IsAvailable(EPath::mulxAdx) ? EPath::mulxAdx : EPath::portable;
}

} // namespace MontgomeryKernel

namespace {

// The quadratic parts, on rows of one kind: the portable rows inline into
// them, the MULX/ADX rows are direct calls (they cannot inline into code
// compiled for any x86-64).
struct PortableRows {
    static uint64_t Row(uint64_t* r, const uint64_t* a, uint32_t n, uint64_t w) noexcept
    {
        return PortableRow(r, a, n, w);
    }
};

#if defined(QUILLET_MULX_ADX)
struct MulxAdxRows {
    static uint64_t Row(uint64_t* r, const uint64_t* a, uint32_t n, uint64_t w) noexcept
    {
        return MulxAdxRow(r, a, n, w);
    }
};
#else
using MulxAdxRows = PortableRows;
#endif

// wide[0 .. 2n) = a * b.
template <class Rows>
void MultiplyRows(uint64_t* wide, const uint64_t* a, const uint64_t* b, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        wide[i] = 0;
    for (uint32_t i = 0; i < n; ++i)
        wide[i + n] = Rows::Row(wide + i, b, n, a[i]);
}

// wide[0 .. 2n) = the cross products x[i] * x[j], i < j, once each: row i
// adds into limbs 2i + 1 .. i + n - 1 and sets limb i + n.
template <class Rows>
void CrossProductRows(uint64_t* wide, const uint64_t* x, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        wide[i] = 0;
    wide[2 * n - 1] = 0;
    for (uint32_t i = 0; i + 1 < n; ++i)
        wide[i + n] = Rows::Row(wide + 2 * i + 1, x + i + 1, n - i - 1, x[i]);
}

// Adds u_i * N at limb i for i = 0 .. n - 1, each u_i making limb i zero;
// returns the carry into limb 2n (0 or 1).
template <class Rows>
uint64_t ReductionRows(uint64_t* wide, const uint64_t* modulus, uint64_t n0Inverse,
                       uint32_t n) noexcept
{
    uint64_t high = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t u = wide[i] * n0Inverse;
        const uint64_t c = Rows::Row(wide + i, modulus, n, u);
        uint64_t s = wide[i + n] + c;
        uint64_t nextHigh = s < c ? 1 : 0;
        s += high;
        nextHigh += s < high ? 1 : 0;
        wide[i + n] = s;
        high = nextHigh;
    }
    return high;
}

} // namespace

template <uint32_t MaxLimbs>
CMontgomeryOf<MaxLimbs>::CMontgomeryOf(const uint32_t* m, uint32_t lm) noexcept
    : n0Inverse_(0), n_((lm + 1) / 2),
      mulxAdx_(MontgomeryKernel::ActivePath() == MontgomeryKernel::EPath::mulxAdx)
{
    for (uint32_t i = 0; i < n_; ++i) {
        const uint64_t lo = m[2 * i];
        const uint64_t hi = 2 * i + 1 < lm ? m[2 * i + 1] : 0;
        modulus_[i] = lo | (hi << 32);
    }
    // -N^-1 mod 2^64 by Newton's iteration: N * N = 1 mod 8 for odd N,
    // and each step doubles the number of correct low bits.
    const uint64_t n0 = modulus_[0];
    uint64_t inverse = n0;
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - n0 * inverse;
    n0Inverse_ = 0 - inverse;
}

template <uint32_t MaxLimbs>
CMontgomeryOf<MaxLimbs>::~CMontgomeryOf()
{
    SecureZero(modulus_, sizeof(modulus_));
    SecureZero(wide_, sizeof(wide_));
    SecureZero(&n0Inverse_, sizeof(n0Inverse_));
    SecureZero(&n_, sizeof(n_));
    SecureZero(&mulxAdx_, sizeof(mulxAdx_));
}

template <uint32_t MaxLimbs>
void CMontgomeryOf<MaxLimbs>::Multiply(Value& r, const Value& a, const Value& b) noexcept
{
    if (mulxAdx_) {
        MultiplyRows<MulxAdxRows>(wide_, a.limbs, b.limbs, n_);
    } else {
        MultiplyRows<PortableRows>(wide_, a.limbs, b.limbs, n_);
    }
    Reduce(r);
}

template <uint32_t MaxLimbs>
void CMontgomeryOf<MaxLimbs>::Square(Value& r, const Value& a) noexcept
{
    const uint32_t n = n_;
    const uint64_t* x = a.limbs;
    if (mulxAdx_) {
        CrossProductRows<MulxAdxRows>(wide_, x, n);
    } else {
        CrossProductRows<PortableRows>(wide_, x, n);
    }
    // Doubled, plus the squares x[i]^2.
    uint64_t top = 0;
    for (uint32_t i = 0; i < 2 * n; ++i) {
        const uint64_t w = wide_[i];
        wide_[i] = (w << 1) | top;
        top = w >> 63;
    }
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const UInt128 sq = static_cast<UInt128>(x[i]) * x[i];
        UInt128 t = static_cast<UInt128>(wide_[2 * i]) + static_cast<uint64_t>(sq) + carry;
        wide_[2 * i] = static_cast<uint64_t>(t);
        t = static_cast<UInt128>(wide_[2 * i + 1]) + static_cast<uint64_t>(sq >> 64) +
            static_cast<uint64_t>(t >> 64);
        wide_[2 * i + 1] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
    Reduce(r);
}

template <uint32_t MaxLimbs>
void CMontgomeryOf<MaxLimbs>::FromMontgomery(Value& r, const Value& a) noexcept
{
    for (uint32_t i = 0; i < n_; ++i) {
        wide_[i] = a.limbs[i];
        wide_[i + n_] = 0;
    }
    Reduce(r);
}

template <uint32_t MaxLimbs>
void CMontgomeryOf<MaxLimbs>::Reduce(Value& r) noexcept
{
    const uint32_t n = n_;
    const uint64_t high = mulxAdx_ ? ReductionRows<MulxAdxRows>(wide_, modulus_, n0Inverse_, n)
                                   : ReductionRows<PortableRows>(wide_, modulus_, n0Inverse_, n);
    // The value wide[n .. 2n) + high * R is below 2N.
    const uint64_t* t = wide_ + n;
    bool subtract = high != 0;
    if (!subtract) {
        subtract = true; // equal counts as not below
        for (uint32_t i = n; i-- > 0;) {
            if (t[i] != modulus_[i]) {
                subtract = t[i] > modulus_[i];
                break;
            }
        }
    }
    if (subtract) {
        uint64_t borrow = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t d = t[i] - modulus_[i];
            const uint64_t b1 = t[i] < modulus_[i] ? 1 : 0;
            r.limbs[i] = d - borrow;
            borrow = b1 | (d < borrow ? 1 : 0);
        }
    } else {
        for (uint32_t i = 0; i < n; ++i)
            r.limbs[i] = t[i];
    }
}

template class CMontgomeryOf<kMontgomeryMaxLimbs>;
template class CMontgomeryOf<kWideMontgomeryLimbs>;

} // namespace Kestrav::Platform::Security::Crypto::Quillet
