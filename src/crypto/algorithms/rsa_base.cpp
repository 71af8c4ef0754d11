// CRSABase: key halves, their import and export, and the raw RSA
// operations; see include/quillet/rsa_base.h. Key generation is in
// rsa_key_generation.cpp.
#include "quillet/rsa_base.h"

#include "quillet/asn1_element.h"
#include "quillet/big_integer.h"

#include <initializer_list>

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

// Reads child i of a constructed element as an INTEGER that must be
// positive; out receives its magnitude.
bool ReadPositive(const CASN1Element& sequence, uint32_t i, CBigNumber& out)
{
    CBigInteger value;
    if (!value.ReadInteger(sequence.GetChild(i)) || !value.IsPositive())
        return false;
    out = value.magnitude;
    return true;
}

bool Below(const CBigNumber& a, const CBigNumber& b) noexcept
{
    return CBigNumber::Compare(a, b) < 0;
}

CASN1Element PositiveInteger(const CBigNumber& value)
{
    return CBigInteger(value, 1).WriteInteger();
}

} // namespace

CRSABase::CRSABase(IRandomGenerator* generator) noexcept : generator_(generator) { }

CRSABase::~CRSABase()
{
    // The numbers wipe themselves; done here as well so that the key is gone
    // before the derived parts are.
    publicN_.Wipe();
    publicE_.Wipe();
    n_.Wipe();
    e_.Wipe();
    d_.Wipe();
    p_.Wipe();
    q_.Wipe();
    dP_.Wipe();
    dQ_.Wipe();
    qInv_.Wipe();
}

void CRSABase::GetKeySizeRange(uint32_t& minBits, uint32_t& maxBits) const noexcept
{
    minBits = kMinKeyBits;
    maxBits = kMaxKeyBits;
}

void CRSABase::ClearKeys() noexcept
{
    hasPublicKey_ = false;
    hasPrivateKey_ = false;
}

EPKResult CRSABase::ExportPublicKey(CBuffer& out) const
{
    if (!hasPublicKey_)
        return pkNoKey;
    CASN1Element sequence(Asn1Tag::Sequence);
    sequence.Append(PositiveInteger(publicN_));
    sequence.Append(PositiveInteger(publicE_));
    sequence.Encode(out);
    return pkOK;
}

EPKResult CRSABase::ExportPrivateKey(CBuffer& out) const
{
    if (!hasPrivateKey_)
        return pkNoKey;
    CASN1Element sequence(Asn1Tag::Sequence);
    sequence.Append(CBigInteger(0).WriteInteger());
    for (const CBigNumber* number : {&n_, &e_, &d_, &p_, &q_, &dP_, &dQ_, &qInv_})
        sequence.Append(PositiveInteger(*number));
    sequence.Encode(out);
    return pkOK;
}

EPKResult CRSABase::ImportPublicKey(const CBuffer& key)
{
    CASN1Element sequence;
    if (!sequence.Decode(key) || !sequence.IsConstructed() || sequence.GetChildCount() != 2)
        return pkInvalidKey;
    CBigNumber n;
    CBigNumber e;
    if (!ReadPositive(sequence, 0, n))
        return pkInvalidKey;
    if (n.GetBitLength() > kMaxKeyBits)
        return pkInvalidKey;
    if (!ReadPositive(sequence, 1, e) || !Below(e, n))
        return pkInvalidKey;
    CommitPublicKey(n.GetBitLength(), n, e);
    return pkOK;
}

void CRSABase::CommitPublicKey(uint32_t bits, const CBigNumber& n, const CBigNumber& e) noexcept
{
    publicBits_ = bits;
    publicN_ = n;
    publicE_ = e;
    // An even modulus keeps none: ModExp then divides.
    (void)publicConstants_.Set(n);
    hasPublicKey_ = true;
}

void CRSABase::CommitPrivateKey(uint32_t bits, const CBigNumber& n, const CBigNumber& e,
                                const CBigNumber& d, const CBigNumber& p, const CBigNumber& q,
                                const CBigNumber& dP, const CBigNumber& dQ,
                                const CBigNumber& qInv) noexcept
{
    privateBits_ = bits;
    n_ = n;
    e_ = e;
    d_ = d;
    p_ = p;
    q_ = q;
    dP_ = dP;
    dQ_ = dQ;
    qInv_ = qInv;
    hasPrivateKey_ = true;
}

EPKResult CRSABase::ImportPrivateKey(const CBuffer& key)
{
    CASN1Element sequence;
    if (!sequence.Decode(key) || !sequence.IsConstructed() || sequence.GetChildCount() <= 8)
        return pkInvalidKey;
    // Read into temporaries (which wipe themselves on every path); the key
    // object changes only once everything has been checked.
    CBigInteger version;
    if (!version.ReadInteger(sequence.GetChild(0)) || !version.IsZero())
        return pkInvalidKey;
    CBigNumber n, e, d, p, q, dP, dQ, qInv, product;
    if (!ReadPositive(sequence, 1, n) || n.GetBitLength() > kMaxKeyBits)
        return pkInvalidKey;
    if (!ReadPositive(sequence, 2, e) || !Below(e, n))
        return pkInvalidKey;
    if (!ReadPositive(sequence, 3, d) || !Below(d, n))
        return pkInvalidKey;
    if (!ReadPositive(sequence, 4, p) || !Below(p, n))
        return pkInvalidKey;
    if (!ReadPositive(sequence, 5, q) || !Below(q, n))
        return pkInvalidKey;
    if (!Below(q, p))
        return pkInvalidKey;
    CBigNumber::Multiply(product, p, q); // both below n: fits
    if (CBigNumber::Compare(product, n) != 0)
        return pkInvalidKey;
    if (!ReadPositive(sequence, 6, dP) || !Below(dP, p))
        return pkInvalidKey;
    if (!ReadPositive(sequence, 7, dQ) || !Below(dQ, q))
        return pkInvalidKey;
    if (!ReadPositive(sequence, 8, qInv) || !Below(qInv, p))
        return pkInvalidKey;
    CommitPrivateKey(n.GetBitLength(), n, e, d, p, q, dP, dQ, qInv);
    return pkOK;
}

bool CRSABase::CheckKeyPair() const noexcept
{
    return hasPublicKey_ && hasPrivateKey_ && CBigNumber::Compare(publicN_, n_) == 0 &&
        CBigNumber::Compare(publicE_, e_) == 0;
}

bool CRSABase::PublicOperation(const uint8_t* x, uint32_t length, uint8_t* out) const noexcept
{
    CBigNumber m;
    if (!m.FromBytes(x, length) || !Below(m, publicN_))
        return false;
    // The constants are ignored unless made for publicN_ (key generation
    // sets the public half without them).
    CBigNumber::ModExp(m, m, publicE_, publicN_, publicConstants_);
    m.ToBytes(out, PublicByteLength());
    return true;
}

bool CRSABase::PrivateOperation(const uint8_t* x, uint32_t length, uint8_t* out) const noexcept
{
    CBigNumber c;
    if (!c.FromBytes(x, length) || !Below(c, n_))
        return false;
    // m1 = (c mod p)^dP mod p, m2 = (c mod q)^dQ mod q,
    // h = (m1 - m2) qInv mod p, m = m2 + h q.
    CBigNumber m1;
    CBigNumber m2;
    CBigNumber::Mod(m1, c, p_);
    CBigNumber::ModExp(m1, m1, dP_, p_);
    CBigNumber::Mod(m2, c, q_);
    CBigNumber::ModExp(m2, m2, dQ_, q_);
    c.Wipe();
    // m2 is below q, and q below p.
    if (Below(m1, m2))
        CBigNumber::Add(m1, m1, p_);
    CBigNumber h;
    CBigNumber::Subtract(h, m1, m2);
    CBigNumber::Multiply(h, h, qInv_);
    CBigNumber::Mod(h, h, p_);
    CBigNumber::Multiply(h, h, q_);
    CBigNumber::Add(h, h, m2);
    h.ToBytes(out, PrivateByteLength());
    return true; // m1, m2 and h wipe themselves
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
