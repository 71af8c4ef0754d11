#!/usr/bin/env python3
"""Writes the big-number test vectors under tests/data/bignum/.

Python's own integers are the reference. The output is fixed by the seed, so
running the script again reproduces the committed files byte for byte.

Files (tab-separated, hex fields big-endian with an even digit count):
  arithmetic.txt   MUL a b a*b | DIV a d q r | MODEXP b e m r |
                   MODINV a m r | GCD a b r
  primes.txt       PRIME n expected what   (expected: 1 or 0 as the
                   library's test must answer; what: a short description)
"""

import os
import random
import sys

SEED = 20240611
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "bignum")

SMALL_PRIMES = [p for p in range(3, 8192) if all(p % q for q in range(2, int(p ** 0.5) + 1))]
assert len(SMALL_PRIMES) == 1027


def hx(v):
    s = "%x" % v
    return ("0" + s) if len(s) % 2 else s


def strong_liar(n, base):
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    y = pow(base, d, n)
    if y in (1, n - 1):
        return True
    for _ in range(s - 1):
        y = y * y % n
        if y == n - 1:
            return True
    return False


def library_answer(n):
    """The answer the library's test gives: trial division by the odd primes
    up to 8191, then Miller-Rabin with the bases 5, 7 and 11."""
    if n <= 1:
        return False
    if n % 2 == 0:
        return n == 2
    for p in SMALL_PRIMES:
        if n % p == 0:
            return n == p
    return all(strong_liar(n, b) for b in (5, 7, 11))


def is_prime(n, rng):
    """Reference primality: trial division and 40 random Miller-Rabin bases."""
    if n < 2:
        return False
    for p in [2] + SMALL_PRIMES[:100]:
        if n % p == 0:
            return n == p
    return all(strong_liar(n, rng.randrange(2, n - 1)) for _ in range(40))


def random_bits(rng, bits):
    """A value of exactly the given bit length, sometimes with long runs of
    all-one or all-zero words, which stress carries and quotient digits."""
    if bits == 0:
        return 0
    v = rng.getrandbits(bits) | (1 << (bits - 1))
    shape = rng.randrange(6)
    if shape == 0:  # top words all ones
        k = min(bits, 32 * rng.randrange(1, 4))
        v |= ((1 << k) - 1) << (bits - k)
    elif shape == 1:  # a run of zero words below the top one
        if bits > 96:
            k = 32 * rng.randrange(1, (bits - 32) // 32)
            v &= ~(((1 << k) - 1) << 32)
    return v


def arithmetic(rng):
    out = []
    sizes = [1, 31, 32, 33, 64, 95, 256, 512, 1000, 1024, 1536, 2047, 2048]
    # Products up to a full 4096-bit result.
    for _ in range(60):
        a = random_bits(rng, rng.choice(sizes))
        b = random_bits(rng, rng.choice(sizes))
        out.append(("MUL", a, b, a * b))
    for a, b in [(2 ** 2048 - 1, 2 ** 2048 - 1), (2 ** 32 - 1, 2 ** 32 - 1), (0, 2 ** 100 + 7)]:
        out.append(("MUL", a, b, a * b))
    # Divisions of up to 4096-bit dividends by divisors of every size,
    # including the cases where the trial digit needs its corrections.
    for _ in range(80):
        db = rng.choice(sizes)
        d = random_bits(rng, db)
        a = random_bits(rng, rng.randrange(db, 4097)) if rng.randrange(4) else rng.randrange(0, d * 3 + 1)
        out.append(("DIV", a, d, a // d, a % d))
    special = [
        (2 ** 64, 0xFFFFFFFF), (5, 7), (2 ** 4096 - 1, 2 ** 2048 - 1), (2 ** 4095, 2 ** 2047 + 1),
        (2 ** 128 - 1, 2 ** 64 + 1), ((2 ** 96 - 1) << 32, 2 ** 64 - 1), (2 ** 63 * (2 ** 32 - 1), 2 ** 63 + 1),
        (0x7FFFFFFF_FFFFFFFF_FFFFFFFF, 0x80000000_00000001), ((2 ** 2048 - 1) * (2 ** 2047 + 3) + 17, 2 ** 2047 + 3),
        # A trial digit one too large after its corrections (the divisor is
        # added back), and one that needs two corrections, for 32-bit words
        # with a normalised divisor.
        (0x7b3120df2f4d4c85ffffffd9fbd6d8c56171e55e, 0xffffffffffffffffffffffb1),
        (0x7d8ffc9345465af4d6b351555f01f0789403bcaf, 0x80000005ffffffffffffffb8),
    ]
    for a, d in special:
        out.append(("DIV", a, d, a // d, a % d))
    # Exponentiations: odd moduli (the Montgomery path) of every size up to
    # 2048 bits with full-size and short exponents, and some even moduli.
    for _ in range(40):
        mb = rng.choice([33, 64, 127, 256, 512, 768, 1024, 1536, 2047, 2048])
        m = random_bits(rng, mb) | 1
        b = rng.randrange(0, m)
        e = rng.choice([65537, 3, 2, 1, random_bits(rng, rng.randrange(1, mb + 1))])
        out.append(("MODEXP", b, e, m, pow(b, e, m)))
    for _ in range(12):
        mb = rng.choice([32, 64, 100, 512, 1024, 2048])
        m = random_bits(rng, mb) & ~1
        b = rng.randrange(0, m)
        e = random_bits(rng, rng.randrange(1, 300))
        out.append(("MODEXP", b, e, m, pow(b, e, m)))
    for b, e, m in [(4, 13, 497), (7, 0, 11), (0, 5, 13), (2, 2 ** 2048 - 1, 2 ** 2048 - 1), (1, 1, 3)]:
        out.append(("MODEXP", b, e, m, pow(b, e, m)))
    # Inverses modulo primes and modulo composites (invertible a only).
    for _ in range(30):
        mb = rng.choice([8, 32, 33, 64, 512, 1024, 2048])
        m = random_bits(rng, mb)
        while True:
            a = rng.randrange(1, m + 1)
            g = gcd(a, m)
            if g == 1:
                break
        out.append(("MODINV", a, m, pow(a, -1, m)))
    for a, m in [(3, 7), (17, 3120), (2 ** 2048 - 2, 2 ** 2048 - 1)]:
        out.append(("MODINV", a, m, pow(a, -1, m)))
    for _ in range(30):
        g = random_bits(rng, rng.choice([1, 32, 100, 512]))
        a = g * random_bits(rng, rng.choice([1, 64, 500, 1024]))
        b = g * random_bits(rng, rng.choice([1, 64, 500, 1024]))
        out.append(("GCD", a, b, gcd(a, b)))
    for a, b in [(0, 0), (12345, 0), (0, 2 ** 200), (2 ** 2048 - 1, 2 ** 1024 - 1)]:
        out.append(("GCD", a, b, gcd(a, b)))
    return out


def gcd(a, b):
    while b:
        a, b = b, a % b
    return a


def random_prime(rng, bits):
    while True:
        n = rng.getrandbits(bits) | (1 << (bits - 1)) | 1
        if is_prime(n, rng):
            return n


def find_product(rng, want_liars, avoid_liar, min_bits=28):
    """n = p (2p - 1) with both factors prime above 8191 that is a strong
    pseudoprime to every base in want_liars and not to avoid_liar."""
    while True:
        p = rng.getrandbits(min_bits) | (1 << (min_bits - 1)) | 3
        q = 2 * p - 1
        if not (is_prime(p, rng) and is_prime(q, rng)):
            continue
        n = p * q
        if all(strong_liar(n, b) for b in want_liars) and (avoid_liar is None or not strong_liar(n, avoid_liar)):
            return n


def primes(rng):
    rows = []

    def add(n, what):
        rows.append(("PRIME", n, 1 if library_answer(n) else 0, what))

    for n in [2, 3, 5, 7, 11, 8191, 8179, 65537, 2 ** 31 - 1, 2 ** 61 - 1, 2 ** 89 - 1, 2 ** 127 - 1,
              2 ** 521 - 1, 2 ** 607 - 1, 2 ** 1279 - 1]:
        add(n, "prime")
    for bits in (64, 256, 512, 512, 1024, 1024, 2048):
        add(random_prime(rng, bits), "prime")
    for n in [0, 1, 4, 9, 8193, 8191 * 8191, 561, 1105, 1729, 2465, 2821, 6601, 2 ** 67 - 1]:
        add(n, "composite")
    # Carmichael numbers (6k+1)(12k+1)(18k+1) with every factor above 8191.
    found = 0
    k = 1366
    while found < 4:
        f = (6 * k + 1, 12 * k + 1, 18 * k + 1)
        if all(is_prime(x, rng) for x in f):
            add(f[0] * f[1] * f[2], "Carmichael number")
            found += 1
        k += 1
    # Strong pseudoprimes with factors above the trial-division bound: to 5
    # only, to 5 and 7 only (so the later bases must run), and to 5, 7 and 11
    # (which the three-base test accepts by design).
    add(find_product(rng, [5], 7), "strong pseudoprime to base 5")
    add(find_product(rng, [5, 7], 11), "strong pseudoprime to bases 5, 7")
    add(find_product(rng, [7, 11], 5), "strong pseudoprime to bases 7, 11")
    add(find_product(rng, [5, 7, 11], None), "strong pseudoprime to bases 5, 7, 11")
    # Products of two large primes.
    for bits in (256, 512, 1024):
        add(random_prime(rng, bits) * random_prime(rng, bits), "composite")
    return rows


def write(path, header, rows):
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(header)
        for row in rows:
            f.write("\t".join(x if isinstance(x, str) else hx(x) for x in row) + "\n")


def main():
    rng = random.Random(SEED)
    os.makedirs(OUT_DIR, exist_ok=True)
    write(os.path.join(OUT_DIR, "arithmetic.txt"),
          "# Made by scripts/gen-bignum-vectors.py; Python integers are the reference.\n"
          "# MUL a b a*b | DIV a d q r | MODEXP b e m r | MODINV a m r | GCD a b r (hex)\n",
          arithmetic(rng))
    prime_rows = [(k, n, str(e), w) for (k, n, e, w) in primes(rng)]
    write(os.path.join(OUT_DIR, "primes.txt"),
          "# Made by scripts/gen-bignum-vectors.py.\n"
          "# PRIME n expected description: expected is the answer of trial division by the\n"
          "# odd primes below 8192 followed by Miller-Rabin with the bases 5, 7 and 11.\n",
          prime_rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
