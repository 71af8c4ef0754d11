// CBigNumber against libcrypto's BN: ModExp (odd and even moduli), Divide,
// Mod, ModInverse, Multiply and GCD, with the result object aliasing an
// operand when the input asks (results may be the same object as an
// operand unless stated otherwise).
//
// Input: operation, aliasing flag, then the operands, each with a two-byte
// length: up to 516 bytes (the capacity) for Divide, Mod, Multiply and GCD
// operands, moduli up to 256 bytes (2048 bits, what modular operations are
// sized for) and exponents up to 64 bytes.
//
// Properties: the same value as BN wherever BN defines one; the placeholder
// results for a zero divisor or modulus; no read or write outside a number.
#include "fuzz_support.h"

#include <openssl/bn.h>

using namespace VelmoraFuzz;
using Q::CBigNumber;

namespace {

BN_CTX* context = nullptr;

struct SOperand {
    std::string bytes;
    CBigNumber number;
    BIGNUM* bn = nullptr;
    SOperand() = default;
    SOperand(const SOperand&) = delete;
    ~SOperand() { BN_free(bn); }
};

void Read(CInput& input, SOperand& operand, size_t maxBytes)
{
    operand.bytes = input.Bytes(std::min<size_t>(input.U16(), maxBytes));
    const auto* data = reinterpret_cast<const uint8_t*>(operand.bytes.data());
    Check(operand.number.FromBytes(data, static_cast<uint32_t>(operand.bytes.size())), "FromBytes");
    operand.bn = BN_bin2bn(data, static_cast<int>(operand.bytes.size()), nullptr);
}

std::string Value(const CBigNumber& n)
{
    std::string out(CBigNumber::kMaxBytes, '\0');
    n.ToBytes(reinterpret_cast<uint8_t*>(out.data()), CBigNumber::kMaxBytes);
    return out;
}

std::string Value(const BIGNUM* n)
{
    std::string out(CBigNumber::kMaxBytes, '\0');
    Check(BN_bn2binpad(n, reinterpret_cast<unsigned char*>(out.data()),
                       static_cast<int>(out.size())) >= 0,
          "a BN result fits a number");
    return out;
}

void Same(const CBigNumber& ours, const BIGNUM* theirs, const char* what)
{
    Check(Value(ours) == Value(theirs), what);
    // No leading zero words: the length is that of the value.
    Check(ours.GetWordCount() == (ours.GetBitLength() + 31) / 32,
          "the length counts significant words");
}

enum EOperation : uint8_t { opModExp, opDivide, opMod, opModInverse, opMultiply, opGcd, opCount };

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    context = BN_CTX_new();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2048)
        return 0;
    CInput input(data, size);
    const uint8_t operation = input.Byte() % opCount;
    const bool alias = input.Byte() % 2 != 0;
    BIGNUM* expected = BN_new();
    BIGNUM* expected2 = BN_new();
    SOperand a, b, c;

    switch (operation) {
    case opModExp: {
        Read(input, a, CBigNumber::kMaxBytes); // base
        Read(input, b, 64);                    // exponent
        Read(input, c, 256);                   // modulus
        CBigNumber r;
        CBigNumber& result = alias ? a.number : r;
        CBigNumber::ModExp(result, a.number, b.number, c.number);
        if (BN_is_zero(c.bn)) {
            Check(result.IsZero(), "ModExp with m = 0 gives 0");
        } else {
            Check(BN_mod_exp(expected, a.bn, b.bn, c.bn, context) == 1, "BN_mod_exp");
            Same(result, expected, "ModExp agrees with BN");
        }
        break;
    }
    case opDivide:
    case opMod: {
        Read(input, a, CBigNumber::kMaxBytes);
        Read(input, b, CBigNumber::kMaxBytes);
        CBigNumber q, r;
        if (operation == opDivide) {
            // q and r must differ; either may be an operand.
            CBigNumber& quotient = alias ? a.number : q;
            CBigNumber& remainder = alias ? b.number : r;
            const CBigNumber dividend = a.number, divisor = b.number;
            CBigNumber::Divide(quotient, remainder, dividend, divisor);
            if (BN_is_zero(b.bn)) {
                Check(quotient.IsZero() && Value(remainder) == Value(dividend),
                      "Divide by 0: q = 0, r = a");
            } else {
                Check(BN_div(expected, expected2, a.bn, b.bn, context) == 1, "BN_div");
                Same(quotient, expected, "the quotient agrees with BN");
                Same(remainder, expected2, "the remainder agrees with BN");
            }
        } else {
            CBigNumber& remainder = alias ? a.number : r;
            const CBigNumber dividend = a.number;
            CBigNumber::Mod(remainder, a.number, b.number);
            if (BN_is_zero(b.bn)) {
                Check(Value(remainder) == Value(dividend), "Mod by 0 gives a");
            } else {
                Check(BN_mod(expected, a.bn, b.bn, context) == 1, "BN_mod");
                Same(remainder, expected, "Mod agrees with BN");
            }
        }
        break;
    }
    case opModInverse: {
        Read(input, a, 256);
        Read(input, b, 256);
        CBigNumber r;
        CBigNumber& result = alias ? a.number : r;
        CBigNumber::ModInverse(result, a.number, b.number);
        if (BN_is_zero(b.bn)) {
            Check(result.IsZero(), "ModInverse with m = 0 gives 0");
        } else if (BN_mod_inverse(expected, a.bn, b.bn, context) != nullptr) {
            // Defined only when gcd(a, m) = 1; BN gives the residue in [0, m).
            Same(result, expected, "ModInverse agrees with BN");
        }
        break;
    }
    case opMultiply: {
        Read(input, a, 258);
        Read(input, b, 258);
        CBigNumber r;
        CBigNumber& result = alias ? b.number : r;
        Check(CBigNumber::Multiply(result, a.number, b.number),
              "a product of two 258-byte numbers fits");
        Check(BN_mul(expected, a.bn, b.bn, context) == 1, "BN_mul");
        Same(result, expected, "Multiply agrees with BN");
        break;
    }
    default: {
        Read(input, a, CBigNumber::kMaxBytes);
        Read(input, b, CBigNumber::kMaxBytes);
        CBigNumber r;
        CBigNumber& result = alias ? a.number : r;
        CBigNumber::GCD(result, a.number, b.number);
        Check(BN_gcd(expected, a.bn, b.bn, context) == 1, "BN_gcd");
        Same(result, expected, "GCD agrees with BN");
        break;
    }
    }
    BN_free(expected);
    BN_free(expected2);
    return 0;
}
