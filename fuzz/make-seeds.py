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
    path = CORPUS / name
    if path.exists():
        shutil.rmtree(path)
    path.mkdir(parents=True)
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
VERIFY, DER, ARMOUR, CRLF, RESIGN, OWN, UNITS = 1, 2, 4, 8, 16, 32, 64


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


def main():
    requests()
    certificates()


if __name__ == "__main__":
    main()
