// CBigNumber::GCD and CBigNumber::ModInverse (Euclid's algorithm); see
// include/quillet/big_number.h.
#include "quillet/big_number.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

void CBigNumber::GCD(CBigNumber& r, const CBigNumber& a, const CBigNumber& b) noexcept
{
    CBigNumber x(a);
    CBigNumber y(b);
    CBigNumber t;
    while (!y.IsZero()) {
        Mod(t, x, y);
        x = y;
        y = t;
    }
    r = x;
    // x, y and t wipe themselves.
}

void CBigNumber::ModInverse(CBigNumber& r, const CBigNumber& a, const CBigNumber& m) noexcept
{
    if (m.IsZero()) {
        r.length_ = 0;
        return;
    }
    // Extended Euclid on (u, v) = (a mod m, m) keeping only the coefficients
    // of a, as non-negative numbers x1, x2 whose sign alternates with the
    // step count. Reducing a first keeps every coefficient at most m; it
    // changes neither the inverse nor the step parity's meaning.
    CBigNumber u;
    Mod(u, a, m);
    CBigNumber v(m);
    CBigNumber x1;
    CBigNumber x2;
    CBigNumber q;
    CBigNumber rem;
    CBigNumber t;
    x1.FromUInt32(1);
    bool odd = false;
    while (!v.IsZero()) {
        Divide(q, rem, u, v);
        u = v;
        v = rem;
        Multiply(t, q, x2);
        Add(t, t, x1);
        x1 = x2;
        x2 = t;
        odd = !odd;
    }
    if (odd) {
        Subtract(r, m, x1);
    } else {
        r = x1;
    }
    if (Compare(r, m) == 0) // m = 1, or a not invertible
        r.length_ = 0;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
