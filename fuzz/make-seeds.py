#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets that take structured input
(fuzz/corpus/<target>/) from the test data in tests/data and fuzz/data.

Run from anywhere: python3 fuzz/make-seeds.py. The seeds are committed; run
it again only after changing an input layout. Each target's layout is
described at the top of its fuzz_<target>.cpp."""
import base64
import hashlib
import pathlib
import re
import shutil
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECKER = ROOT / "tests" / "data" / "checker"
CORPUS = ROOT / "fuzz" / "corpus"
DATA = ROOT / "fuzz" / "data"


def corpus(name):
    """The target's seed directory, emptied of what this script wrote before;
    inputs kept from fuzzing runs (regression-*) stay."""
    path = CORPUS / name
    path.mkdir(parents=True, exist_ok=True)
    for old in path.iterdir():
        if old.name.startswith("regression-"):
            continue
        if old.is_dir():
            shutil.rmtree(old)
        else:
            old.unlink()
    return path


def pem_der(path):
    text = path.read_text()
    body = re.sub(r"-----[^-]+-----", "", text)
    return base64.b64decode("".join(body.split()))


def b64_der(path):
    return base64.b64decode("".join(path.read_text().split()))


def short(b):
    assert len(b) < 256
    return bytes([len(b)]) + b


def u16(n):
    return struct.pack(">H", n)


def long(b):
    return u16(len(b)) + b


# fuzz_request: flags, line length, [ten expected values], request.
# With CHECKER2 the last byte is Pkcs10Checker2's policy.
VERIFY, DER, ARMOUR, CRLF, RESIGN, OWN, UNITS, CHECKER2 = 1, 2, 4, 8, 16, 32, 64, 128
MODERN = ROOT / "tests" / "data" / "checker-modern"


def requests():
    out = corpus("request")
    pems = sorted(CHECKER.glob("*.pem"))
    pems = [p for p in pems if p.name not in ("ca.pem", "holder.pem")]
    for i, p in enumerate(pems):
        der = pem_der(p)
        flags = VERIFY | DER | RESIGN | OWN | (ARMOUR if i % 2 else 0) | (CRLF if i % 3 == 0 else 0)
        (out / (p.stem + ".der-seed")).write_bytes(bytes([flags, 64]) + der)
    # Raw text as hosts send it, and expected values given explicitly.
    text = (CHECKER / "full-sha1-1024.pem").read_bytes()
    (out / "text-armoured").write_bytes(bytes([VERIFY | OWN, 0]) + text)
    values = [b"uid1", b"Ann Example", b"Org", b"Unit", b"Town", b"ann@example.org", b"CZ",
              b"", b"", b""]
    (out / "text-expected").write_bytes(bytes([VERIFY, 0]) + b"".join(short(v) for v in values) + text)
    units = "".join(chr(c) for c in text).encode("utf-16-be")
    (out / "text-utf16").write_bytes(bytes([OWN | UNITS, 0]) + units)
    # Requests only the modern policies verify, under each policy in turn; a
    # classic one under each too.
    modern = sorted(MODERN.glob("*.pem"))
    for i, p in enumerate(modern):
        flags = VERIFY | DER | OWN | CHECKER2 | (ARMOUR if i % 2 else 0)
        (out / (p.stem + ".modern-seed")).write_bytes(bytes([flags, 64]) + pem_der(p) + bytes([i % 3]))
    der = pem_der(CHECKER / "full-sha1-2048.pem")
    for policy in range(3):
        (out / ("full-sha1-2048.policy-%d-seed" % policy)).write_bytes(
            bytes([VERIFY | DER | OWN | CHECKER2, 64]) + der + bytes([policy]))


# fuzz_certificate: flags, line length, certificate (two-byte length), request.
def certificates():
    out = corpus("certificate")
    request = pem_der(CHECKER / "full-sha1-1024.pem")
    certs = sorted(CHECKER.glob("holder*.b64")) + [CHECKER / "ca.b64", CHECKER / "other-ca.b64"]
    for i, c in enumerate(certs):
        der = b64_der(c)
        # Re-sign both, verify, armour on every other, register as a CA on some.
        flags = 0x07 | (0x08 if i % 2 else 0) | (0x10 if i % 3 == 0 else 0)
        (out / (c.stem + ".seed")).write_bytes(bytes([flags, 64 if i % 3 else 0]) + long(der) + request)
    for c in sorted((ROOT / "tests" / "data" / "certs").glob("*.der")):
        if ".tbs." in c.name:
            continue
        (out / (c.stem + ".seed")).write_bytes(bytes([0x07, 76]) + long(c.read_bytes()) + request)
    # The certificate as text a host passes, not re-signed.
    text = (CHECKER / "holder.b64").read_bytes()
    (out / "holder-text.seed").write_bytes(bytes([0x26, 0]) + long(text) + request)
    # Pkcs10Checker2 (0x40), the policy in the last byte: the EC certificates
    # only modern and strict take, and a classic certificate under each policy.
    for i, c in enumerate(sorted(MODERN.glob("*.b64"))):
        (out / (c.stem + ".modern-seed")).write_bytes(
            bytes([0x57, 64]) + long(b64_der(c)) + request + bytes([1 + i % 2]))
    holder = b64_der(CHECKER / "holder.b64")
    for policy in range(3):
        (out / ("holder.policy-%d-seed" % policy)).write_bytes(
            bytes([0x47, 64]) + long(holder) + request + bytes([policy]))


# fuzz_invoke: calls, each: object, member, flags, options, argument count,
# named count, value kind, named ids, extra pool count, variants.
VT = dict(EMPTY=0, NULL=1, I2=2, I4=3, R8=5, DATE=7, BSTR=8, DISPATCH=9, ERROR=10, BOOL=11,
          VARIANT=12, UNKNOWN=13, UI1=17, I8=20, BYREF=0x4000)
PUK_ADMIN, CHECKER_OBJ, HELPER, CHECKER2_OBJ = 0, 1, 2, 192
METHOD, GET, PUT = 1, 2, 4


def v_str(text, kind=3):
    data = text if isinstance(text, bytes) else text.encode()
    return u16(VT["BSTR"]) + bytes([kind]) + (long(data) if kind == 3 else short(data))


def v_null_str():
    return u16(VT["BSTR"]) + bytes([0])


def v_scalar(vt, value):
    return u16(VT[vt]) + struct.pack(">q", value)


def v_double(vt, value):
    return u16(VT[vt]) + struct.pack(">d", value)


def v_ref(vt, target, payload=b""):
    return u16(VT[vt] | VT["BYREF"]) + bytes([target]) + payload


def v_object(which):
    return u16(VT["DISPATCH"]) + bytes([which])


def call(obj, member, flags, args, named=(), extra=(), options=0, kind=0):
    """args in the order a script writes them; stored reversed as in rgvarg."""
    pool = list(reversed(args)) + list(extra)
    head = bytes([obj, member & 0xFF, flags, options, len(args), len(named), kind])
    head += bytes(n & 0xFF for n in named) + bytes([len(extra)])
    return head + b"".join(pool)


def invokes():
    out = corpus("invoke")
    request = (CHECKER / "full-sha1-1024.pem").read_bytes()
    holder = (CHECKER / "holder.b64").read_bytes()
    modern = (MODERN / "ec-p256-sha256.pem").read_bytes()
    values = ["uid1", "Ann Example", "Org", "Unit", "Town", "ann@example.org", "CZ", "", "", ""]
    seeds = {
        "enroll": call(CHECKER_OBJ, 1, METHOD, [v_str(request)] + [v_str(v, 1 + (i % 2)) for i, v in enumerate(values)]
                       + [v_scalar("BOOL", -1)]),
        "enroll-missing-optional": call(CHECKER_OBJ, 1, METHOD, [v_str(request)] + [v_str(v, 2) for v in values]),
        # Expiry [in, out] through a date by reference, and through a variant by reference.
        "renew-date-ref": call(CHECKER_OBJ, 4, METHOD, [v_str(holder)]) + call(CHECKER_OBJ, 2, METHOD,
                          [v_str(request), v_str(holder), v_ref("DATE", 1, bytes(16)), v_scalar("BOOL", 0)]),
        "renew-variant-ref-named": call(CHECKER_OBJ, 2, METHOD,
                                        [v_str(request), v_str(holder), v_ref("VARIANT", 4), v_scalar("BOOL", -1)],
                                        extra=[v_double("DATE", 45000.5)]),
        "renew-named-verify": call(CHECKER_OBJ, 2, METHOD,
                                   [v_str(request), v_str(holder), v_ref("DATE", 1, bytes(16)), v_scalar("BOOL", 0)],
                                   named=[3]),
        "extract-cn": call(CHECKER_OBJ, 3, METHOD | GET, [v_str(request)]),
        "extract-cn-chain": call(CHECKER_OBJ, 3, METHOD, [v_ref("VARIANT", 1)],
                                 extra=[v_ref("VARIANT", 2), v_str(request)]),
        "extract-cn-cycle": call(CHECKER_OBJ, 3, METHOD, [v_ref("VARIANT", 1)], extra=[v_ref("VARIANT", 0)]),
        "add-ca-object": call(CHECKER_OBJ, 4, METHOD, [v_object(1)], kind=1),
        "add-ca-self-valued": call(CHECKER_OBJ, 4, METHOD, [v_object(1)], kind=2),
        # Pkcs10Checker2: the policy set and read, then a modern request and
        # why classic refused it; refused policy values, a read-only property.
        "checker2-policy-enroll": call(CHECKER2_OBJ, 5, PUT, [v_scalar("I4", 0)], named=[-3])
                                  + call(CHECKER2_OBJ, 5, GET, [])
                                  + call(CHECKER2_OBJ, 1, METHOD, [v_str(modern)] + [v_str(v, 2) for v in values])
                                  + call(CHECKER2_OBJ, 6, GET, [], options=128),
        "checker2-refused-policy": call(CHECKER2_OBJ, 5, PUT, [v_str("2", 2)], named=[-3])
                                   + call(CHECKER2_OBJ, 5, PUT, [v_scalar("I4", 7)], named=[-3])
                                   + call(CHECKER2_OBJ, 6, PUT, [v_str("x", 2)], named=[-3])
                                   + call(CHECKER2_OBJ, 3, METHOD, [v_str(modern)])
                                   + call(CHECKER2_OBJ, 6, GET, []),
        "serial-get": call(PUK_ADMIN, 5, GET, []),
        "session-open": call(PUK_ADMIN, 4, GET, [], options=128),
        "library-get": call(PUK_ADMIN, 9, GET, []),
        "open-session": call(PUK_ADMIN, 6, METHOD, []),
        "switch-puk": call(PUK_ADMIN, 7, METHOD, [v_str("12345678", 1)]),
        "change-puk-int": call(PUK_ADMIN, 1, METHOD, [v_scalar("I4", 1234), v_scalar("I8", -5)]),
        "unblock": call(PUK_ADMIN, 8, METHOD, [v_str("puk", 2), v_null_str(), v_str("pw", 2), v_ref("BSTR", 1, bytes([2]) + short(b"3907"))]),
        "base64cert": call(PUK_ADMIN, 10, GET, [], options=7),
        "compute": call(HELPER, 1, METHOD, [v_str("0123456789ABCDEF", 2), v_str("AAAA", 2), v_str("AAAA", 2)]),
        "generate": call(HELPER, 2, METHOD, [v_scalar("I4", 8)]),
        "generate-string-size": call(HELPER, 2, METHOD, [v_str("12", 2)]),
        "generate-double": call(HELPER, 2, METHOD, [v_double("R8", 8.5)]),
        "encode": call(HELPER, 3, METHOD, [v_str("12345678", 2), v_str(holder)]),
        "null-params": call(HELPER, 2, METHOD, [v_scalar("I4", 8)], options=8 | 16),
        "too-many-named": call(PUK_ADMIN, 7, METHOD, [v_str("1", 2)], named=[0, 1, 2]),
        "unknown-vartype": call(HELPER, 2, METHOD, [u16(0x2003)] ),
        "byref-null": call(HELPER, 2, METHOD, [v_ref("I4", 0)]),
        "put-serial": call(PUK_ADMIN, 5, PUT, [v_str("x", 2)], named=[-3]),
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)


# fuzz_token: operations (two-byte length), then the module's script: serial
# (16 bytes), present objects, five values with two-byte lengths, answers.
OPEN, SWITCH, CHANGE, UNBLOCK, CERT, SERIAL, REPAIRED, SESSION, CLOSE, SETLIB = range(10)
# Calls of a successful OpenSession on a full card, before the next operation.
OPEN_CALLS = 27


def card_signature(serial):
    from cryptography.hazmat.primitives.serialization import load_der_private_key
    key = load_der_private_key((ROOT / "tests" / "token" / "data" / "issuer_key.der").read_bytes(), None)
    numbers = key.private_numbers()
    n, d = numbers.public_numbers.n, numbers.d
    k = (n.bit_length() + 7) // 8
    digest = hashlib.md5(hashlib.md5(serial).digest()).digest()
    block = b"\x00\x01" + b"\xff" * (k - 3 - len(digest)) + b"\x00" + digest
    signature = pow(int.from_bytes(block, "big"), d, n).to_bytes(k, "big")
    e = numbers.public_numbers.e

    def integer(v):
        raw = v.to_bytes((v.bit_length() + 8) // 8, "big")
        return b"\x02" + der_length(len(raw)) + raw

    body = integer(n) + integer(e)
    return signature, b"\x30" + der_length(len(body)) + body


def der_length(n):
    if n < 128:
        return bytes([n])
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(raw)]) + raw


def tokens():
    out = corpus("token")
    serial = b"HOSTILE000000042"
    dp, jn = card_signature(serial)
    cert = (ROOT / "tests" / "token" / "data" / "holder_cert.der").read_bytes()

    def card(present=0x17, jh=b"\x11" * 8 + b"\x84", answers=b"", ap=b"2026-01-01 00:00:00", serial=serial):
        values = [dp, jn, jh, ap, cert]
        return serial.ljust(16, b" ") + bytes([present]) + b"".join(long(v) for v in values) + answers

    def ops(*items):
        body = b""
        for item in items:
            if isinstance(item, int):
                body += bytes([item])
            else:
                body += short(item)
        return long(body)

    honest = bytes(OPEN_CALLS)
    seeds = {
        "open-read": ops(OPEN, CERT, SERIAL, REPAIRED, SESSION, CLOSE) + card(),
        "switch": ops(OPEN, SWITCH, b"87654321", REPAIRED) + card(),
        "change": ops(OPEN, CHANGE, b"87654321", b"11223344") + card(present=0x1F),
        "unblock-personalised": ops(OPEN, UNBLOCK, b"87654321", b"holder", b"secret", b"1234") + card(),
        "unblock-default": ops(OPEN, UNBLOCK, b"", b"", b"", b"") + card(jh=b"\x22" * 8 + b"\x04"),
        "no-certificate": ops(OPEN, CERT, SWITCH, b"1") + card(present=0x07),
        "no-signature": ops(OPEN, SESSION) + card(present=0x06),
        "short-pin-record": ops(OPEN) + card(jh=b"\x01\x02"),
        "bad-signature": ops(OPEN, CERT) + card(serial=b"OTHER SERIAL"),
        "already-initialised": ops(SETLIB, OPEN) + card(present=0x97),
        "login-refused": ops(OPEN, SWITCH, b"1", UNBLOCK, b"1", b"u", b"p", b"1234") + card(answers=honest + b"\x87"),
        "setpin-refused": ops(OPEN, SWITCH, b"1") + card(answers=honest + b"\x00\x00\x00\x00\x00\x81"),
        "two-slots": ops(OPEN) + card(answers=b"\xc0\x01\x02"),
        "slot-count-huge": ops(OPEN) + card(answers=b"\xc0\x01\x03"),
        "empty-readers": ops(OPEN, SERIAL) + card(answers=b"\xc0\x00\x00"),
        "token-info-fails": ops(OPEN, SERIAL, CERT) + card(answers=b"\x00\x00\x81"),
        "session-zero": ops(OPEN, CLOSE) + card(answers=b"\x00\x00\x00\xc0" + bytes(8)),
        "dp-length-lies": ops(OPEN) + card(answers=bytes(7) + b"\xc0\x01" + b"\x00\xc0\x02"),
        "dp-huge": ops(OPEN) + card(answers=bytes(7) + b"\xc0\x04\x10"),
        "cr-shrinks": ops(OPEN, CERT) + card(answers=bytes(19) + b"\x00\x00\x00\x00\xc0\x02"),
        "cr-two-found": ops(OPEN, CERT) + card(answers=bytes(20) + b"\xc0\x02\x01\x05\x00"),
        "cr-unavailable": ops(OPEN, CERT) + card(answers=bytes(23) + b"\xc0\x03"),
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)


# fuzz_base64_openssl: each byte stands for a character (see Symbol there).
def base64_openssl():
    out = corpus("base64_openssl")
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    spaces = " \t\n\v\f\r"

    def encode(text):
        data = bytearray()
        for ch in text:
            if ch in alphabet:
                data.append(alphabet.index(ch))
            elif ch == "=":
                data.append(200)
            elif ch in spaces:
                data.append(next(b for b in range(230, 256) if b % 6 == spaces.index(ch)))
        return bytes(data)

    texts = {p.name: p.read_text(errors="replace") for p in sorted((CORPUS.parent / "corpus" / "base64").glob("*"))}
    texts["ca.b64"] = (CHECKER / "ca.b64").read_text()
    texts.update({"one-pad": "YQ==", "two-bytes": "YWI=", "pad-spaced": "YQ=\n=", "low-bits": "YR==",
                  "pad-then-data": "YQ==YQ==", "pad-early": "Y===", "crlf": "YWJj\r\nZGVm\r\n"})
    for name, text in texts.items():
        (out / name).write_bytes(encode(text))


# fuzz_rsa_verify: flags, [key], data, edits, tweak, [signature].
def rsa_verify():
    out = corpus("rsa_verify")
    digest = hashlib.md5(b"serial").digest()
    info = bytes.fromhex("3021300906052b0e03021a05000414") + hashlib.sha1(b"x").digest()
    for key in range(4):
        (out / f"key{key}-digest").write_bytes(bytes([key]) + short(digest) + b"\x00\x00")
        (out / f"key{key}-digestinfo").write_bytes(bytes([key]) + short(info) + b"\x00\x01")
    # Edits: block type 02, a missing separator, padding of seven bytes, trailing garbage.
    (out / "type-2").write_bytes(bytes([1]) + short(digest) + b"\x01" + u16(1) + b"\x02" + b"\x00")
    (out / "no-separator").write_bytes(bytes([1]) + short(digest) + b"\x01" + u16(128 - 17) + b"\xff" + b"\x00")
    (out / "short-padding").write_bytes(bytes([1]) + short(bytes(118)) + b"\x00\x00")
    (out / "leading-zero").write_bytes(bytes([0]) + short(digest) + b"\x00\x02")
    public = pathlib.Path(DATA / "holder-public.der").read_bytes()
    (out / "input-key").write_bytes(bytes([4]) + long(public) + short(digest) + bytes(128))


# fuzz_bignum: operation, alias, operands with two-byte lengths.
def bignum():
    out = corpus("bignum")
    names = {"MUL": 4, "DIV": 1, "MODEXP": 0, "MODINV": 3, "GCD": 5}
    arity = {"MUL": 2, "DIV": 2, "MODEXP": 3, "MODINV": 2, "GCD": 2}
    limits = {"MODEXP": (516, 64, 256), "MODINV": (256, 256), "MUL": (258, 258)}
    counts = {}
    for line in (ROOT / "tests" / "data" / "bignum" / "arithmetic.txt").read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        op = fields[0]
        if op not in names or counts.get(op, 0) >= 6:
            continue
        operands = [bytes.fromhex(f if len(f) % 2 == 0 else "0" + f) for f in fields[1:1 + arity[op]]]
        if any(len(x) > m for x, m in zip(operands, limits.get(op, (516, 516, 516)))):
            continue
        counts[op] = counts.get(op, 0) + 1
        data = bytes([names[op], counts[op] % 2]) + b"".join(long(x) for x in operands)
        (out / f"{op.lower()}-{counts[op]}").write_bytes(data)
        if op == "DIV" and counts[op] == 1:
            (out / "mod-1").write_bytes(bytes([2, 0]) + b"".join(long(x) for x in operands))
    (out / "modexp-m1").write_bytes(bytes([0, 0]) + long(b"\x05") + long(b"") + long(b"\x01"))
    (out / "divide-zero").write_bytes(bytes([1, 1]) + long(b"\x07\x00") + long(b""))


# fuzz_ecdsa_verify: flags, [key or point edits], digest, signature form,
# signature edits, tweak.
def ecdsa_verify():
    import json
    out = corpus("ecdsa_verify")
    digests = {32: hashlib.sha256(b"request").digest(), 48: hashlib.sha384(b"request").digest(),
               64: hashlib.sha512(b"request").digest(), 20: hashlib.sha1(b"request").digest()}
    for key in range(4):
        for length, digest in digests.items():
            (out / f"key{key}-digest{length}").write_bytes(bytes([key]) + short(digest) + b"\x01\x00\x00")
        digest = digests[32]
        (out / f"key{key}-compressed").write_bytes(bytes([key | 4]) + short(digest) + b"\x01\x00\x00")
        (out / f"key{key}-point-edit").write_bytes(bytes([key | 8]) + b"\x01\x05\x00" + short(digest) + b"\x01\x00\x00")
        (out / f"key{key}-compressed-edit").write_bytes(bytes([key | 8 | 16]) + b"\x01\x00\x04" + short(digest) + b"\x01\x00\x00")
        for variant in range(2, 8):
            (out / f"key{key}-variant{variant}").write_bytes(bytes([key]) + short(digest) + bytes([variant, 0, 0]))
        (out / f"key{key}-sig-edit").write_bytes(bytes([key]) + short(digest) + b"\x01\x02\x01\x81\x05\x00\x00")
        (out / f"key{key}-trailing").write_bytes(bytes([key]) + short(digest) + b"\x01\x00\x01")
    # Regression: a signed variant with r = 0 (an empty magnitude) on P-384.
    (out / "regression-zero-r").write_bytes(base64.b64decode("AyAfWLkUWyTRCNesOIhzOLPqMimDO5weQYJQND+Qe/0QRwUAAA=="))
    # Keys and signatures from the input: Wycheproof's first cases per file.
    vectors = ROOT / "tests" / "vectors" / "wycheproof-modern"
    hashes = {"SHA-256": hashlib.sha256, "SHA-384": hashlib.sha384, "SHA-512": hashlib.sha512}
    for path in sorted(vectors.glob("ecdsa_*_test.json")):
        root = json.loads(path.read_text())
        curve_key = 0 if "secp256r1" in path.name else 2
        for group in root["testGroups"][:2]:
            spki = bytes.fromhex(group["publicKeyDer"])
            for test in group["tests"][:3]:
                digest = hashes[group["sha"]](bytes.fromhex(test["msg"])).digest()
                sig = bytes.fromhex(test["sig"])
                if len(sig) >= 256:
                    continue
                name = f"{path.stem}-{test['tcId']}"
                (out / name).write_bytes(bytes([curve_key | 12]) + long(spki) + short(digest) + b"\x00" + short(sig) + b"\x00\x00")


# fuzz_rsa_pss_verify: flags, scheme, hash, MGF1 hash, salt length,
# [parameters], message, signature form, then per scheme: PKCS#1 v1.5 the
# NULL flag and block edits, RSASSA-PSS the salt change, DB edits and block
# edits; the tweak.
def rsa_pss_verify():
    out = corpus("rsa_pss_verify")
    sizes = [20, 28, 32, 48, 64]
    oids = ["2b0e03021a", "608648016503040204", "608648016503040201", "608648016503040202",
            "608648016503040203"]
    message = b"certification request info"

    def tlv(tag, body):
        return bytes([tag]) + der_length(len(body)) + body

    def hash_id(h, null=True):
        return tlv(0x30, tlv(0x06, bytes.fromhex(oids[h])) + (b"\x05\x00" if null else b""))

    def params(h, m, salt, trailer=False, null=True):
        body = tlv(0xA0, hash_id(h, null)) + tlv(0xA1, tlv(0x30, tlv(0x06, bytes.fromhex("2a864886f70d010108")) + hash_id(m, null)))
        body += tlv(0xA2, tlv(0x02, salt.to_bytes(2, "big").lstrip(b"\x00") or b"\x00"))
        if trailer:
            body += tlv(0xA3, tlv(0x02, b"\x01"))
        return tlv(0x30, body)

    for key in range(4):
        for h in range(5):
            (out / f"key{key}-pkcs1-h{h}").write_bytes(bytes([key, 0, h, 0, 0]) + short(message) + bytes([1, 0, 0, 0]))
            (out / f"key{key}-pss-h{h}").write_bytes(bytes([key, 1, h, h, sizes[h]]) + short(message) + bytes([1, 0, 0, 0, 0]))
        (out / f"key{key}-pss-salt0").write_bytes(bytes([key, 1, 2, 2, 0]) + short(message) + bytes([1, 0, 0, 0, 0]))
        (out / f"key{key}-pss-saltmax").write_bytes(bytes([key, 1, 4, 1, 255]) + short(message) + bytes([1, 0, 0, 0, 0]))
        (out / f"key{key}-pss-params").write_bytes(bytes([key, 3, 0, 0, 0]) + short(params(2, 2, 32)) + short(message) + bytes([1, 0, 0, 0, 0]))
        (out / f"key{key}-edited").write_bytes(bytes([key | 8, 1]) + u16(7) + b"\x01" + bytes([1, 2, 2, 32]) + short(message) + bytes([1, 0, 0, 0, 0]))
    # Parameters: the defaults (an empty SEQUENCE), absent digest parameters,
    # an explicit trailer, mixed digests.
    for name, der in {"defaults": b"\x30\x00", "no-null": params(3, 3, 48, null=False),
                      "trailer": params(2, 2, 32, trailer=True), "mixed": params(4, 1, 20),
                      "sha1-salt20": params(0, 0, 20)}.items():
        (out / f"params-{name}").write_bytes(bytes([1, 3, 0, 0, 0]) + short(der) + short(message) + bytes([1, 0, 0, 0, 0]))
    # A salt one byte longer and one shorter than the verifier expects.
    (out / "pss-salt-longer").write_bytes(bytes([0, 1, 2, 2, 32]) + short(message) + bytes([1, 1, 0, 0, 0]))
    (out / "pss-salt-shorter").write_bytes(bytes([2, 1, 2, 2, 32]) + short(message) + bytes([1, 0xFF, 0, 0, 0]))
    # DB's 01 separator replaced; the trailer byte replaced; the top bit set (2049 bits: the zero byte).
    (out / "pss-db-separator").write_bytes(bytes([0, 1, 2, 2, 32]) + short(message) + bytes([1, 0, 1]) + u16(256 - 33 - 32 - 1) + b"\x02" + bytes([0, 0]))
    (out / "pss-trailer").write_bytes(bytes([0, 1, 2, 2, 32]) + short(message) + bytes([1, 0, 0, 1]) + u16(255) + b"\xbd" + b"\x00")
    (out / "pss-top-bit").write_bytes(bytes([0, 1, 2, 2, 32]) + short(message) + bytes([1, 0, 0, 1]) + u16(0) + b"\xff" + b"\x00")
    (out / "pkcs1-no-null").write_bytes(bytes([0, 0, 2, 0, 0]) + short(message) + bytes([1, 1, 0, 0]))
    for tweak in range(1, 6):
        (out / f"pss-tweak{tweak}").write_bytes(bytes([1, 1, 2, 2, 32]) + short(message) + bytes([1, 0, 0, 0, tweak]))
        (out / f"pkcs1-tweak{tweak}").write_bytes(bytes([3, 0, 3, 0, 0]) + short(message) + bytes([1, 0, 0, tweak]))
    public = (DATA / "holder-public.der").read_bytes()
    (out / "input-key").write_bytes(bytes([12]) + long(public) + bytes([1, 2, 2, 32]) + short(message) + b"\x00" + long(bytes(128)))


def main():
    requests()
    certificates()
    invokes()
    tokens()
    base64_openssl()
    rsa_verify()
    bignum()
    ecdsa_verify()
    rsa_pss_verify()


if __name__ == "__main__":
    main()
