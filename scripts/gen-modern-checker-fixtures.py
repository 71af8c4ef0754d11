#!/usr/bin/env python3
"""Makes the fixtures of the request checker's algorithm policies.

Requests signed with the SHA-2 family over RSA keys of 2048, 3072 and 4096
bits, with RSASSA-PSS (SHA-256, MGF1 with SHA-256, salt 32) over an
rsaEncryption key and over an id-RSASSA-PSS key that carries the same
parameters, and with ECDSA on P-256 (SHA-256) and P-384 (SHA-384); an issuing
CA with a P-384 key and a certificate it issued with ecdsa-with-SHA384 for
the key of the sha256/RSA-2048 request; and a CA on P-521, a curve the
checker does not take.

Everything is made by the OpenSSL command line and every request is
confirmed with `openssl req -verify`. One request needs an encoding OpenSSL
refuses to sign: an id-RSASSA-PSS key whose parameters ask for SHA-384
beside a signature made with SHA-256; this script builds its request
information with the helpers of gen-checker-fixtures.py and signs it with
`openssl dgst`.

Run from anywhere; writes tests/data/checker-modern/ of this repository.
Each run makes new keys, so every fixture changes together.
"""

import importlib.util
import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "data" / "checker-modern"

_spec = importlib.util.spec_from_file_location("classic", ROOT / "scripts" / "gen-checker-fixtures.py")
classic = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(classic)
classic.OUT = OUT  # the shared helpers write beside these fixtures

run, der, oid, split = classic.run, classic.der, classic.oid, classic.split
FULL_SUBJECT, FULL_POLICY = classic.FULL_SUBJECT, classic.FULL_POLICY


def ec_ca(m, name, curve, digest):
    """A self-signed CA on the curve, set up for `openssl ca` as Maker.ca does."""
    key = m.work / f"{name}.key"
    run("openssl", "ecparam", "-name", curve, "-genkey", "-noout", "-out", str(key))
    cnf = m.temp(".cnf")
    cnf.write_text("[req]\ndistinguished_name = dn\n[dn]\n[v3ca]\n"
                   "basicConstraints = critical,CA:true\nkeyUsage = keyCertSign,cRLSign\n"
                   "subjectKeyIdentifier = hash\n")
    cert = m.work / f"{name}.pem"
    run("openssl", "req", "-new", "-x509", "-key", str(key), "-subj",
        f"/CN=Velmora Test {curve} CA/O=Velmora Test", f"-{digest}", "-days", "7300",
        "-config", str(cnf), "-extensions", "v3ca", "-out", str(cert))
    db = m.work / f"{name}-db"
    db.mkdir()
    (db / "index.txt").write_text("")
    (db / "serial").write_text("2000\n")
    (m.work / f"{name}-ca.cnf").write_text(
        "[ca]\ndefault_ca = this\n[this]\n"
        f"dir = {db}\ndatabase = $dir/index.txt\nserial = $dir/serial\n"
        "new_certs_dir = $dir\nunique_subject = no\npolicy = anything\nemail_in_dn = yes\n"
        "[anything]\ncommonName = optional\norganizationalUnitName = optional\n"
        "organizationName = optional\nlocalityName = optional\nemailAddress = optional\n"
        "countryName = optional\n")
    return key, cert


def signed_request(m, name, key, digest, sigopts=()):
    out = OUT / name
    args = ["openssl", "req", "-new", "-key", str(key), "-subj", FULL_SUBJECT, f"-{digest}",
            "-config", str(m.policy_config(FULL_POLICY)), "-reqexts", "ext", "-newhdr",
            "-out", str(out)]
    for option in sigopts:
        args += ["-sigopt", option]
    run(*args)
    run("openssl", "req", "-in", str(out), "-verify", "-noout")
    return out


def main():
    if OUT.exists():
        shutil.rmtree(OUT)
    OUT.mkdir(parents=True)
    import tempfile
    with tempfile.TemporaryDirectory() as work:
        m = classic.Maker(work)

        rsa = {}
        for bits in (2048, 3072, 4096):
            rsa[bits] = m.temp(".key")
            run("openssl", "genrsa", "-out", str(rsa[bits]), str(bits))
            for digest in ("sha256", "sha384", "sha512"):
                signed_request(m, f"rsa{bits}-{digest}.pem", rsa[bits], digest)

        pss = ("rsa_padding_mode:pss", "rsa_pss_saltlen:32", "rsa_mgf1_md:sha256")
        signed_request(m, "rsa2048-pss.pem", rsa[2048], "sha256", pss)

        pss_key = m.temp(".key")
        run("openssl", "genpkey", "-algorithm", "RSA-PSS", "-pkeyopt", "rsa_keygen_bits:2048",
            "-pkeyopt", "rsa_pss_keygen_md:sha256", "-pkeyopt", "rsa_pss_keygen_mgf1_md:sha256",
            "-pkeyopt", "rsa_pss_keygen_saltlen:32", "-out", str(pss_key))
        signed_request(m, "pss-key.pem", pss_key, "sha256", pss)

        # The rsa2048-pss request with its key relabelled id-RSASSA-PSS with
        # SHA-384 parameters, signed anew with SHA-256 as before.
        info, algorithm = classic.request_parts(classic.pem_to_der(OUT / "rsa2048-pss.pem"))
        version, subject, spki, attributes = info
        (_, _, _), (_, key_bits, key_bits_whole) = split(spki[1])
        sha384 = der(0x30, oid("2.16.840.1.101.3.4.2.2"))
        params = der(0x30, der(0xA0, sha384) +
                     der(0xA1, der(0x30, oid("1.2.840.113549.1.1.8") + sha384)) +
                     der(0xA2, der(0x02, b"\x30")))
        relabelled = der(0x30, der(0x30, oid("1.2.840.113549.1.1.10") + params) + key_bits_whole)
        info_der = der(0x30, version[2] + subject[2] + relabelled + attributes[2])
        with tempfile.NamedTemporaryFile() as f:
            f.write(info_der)
            f.flush()
            signature = run("openssl", "dgst", "-sha256", "-sign", str(rsa[2048]),
                            *[a for o in pss for a in ("-sigopt", o)], f.name)
        classic.write_request_pem("pss-key-other-hash.pem",
                                  classic.assemble(info_der, algorithm, signature))

        for curve, digest, name in (("prime256v1", "sha256", "ec-p256-sha256.pem"),
                                    ("secp384r1", "sha384", "ec-p384-sha384.pem")):
            key = m.temp(".key")
            run("openssl", "ecparam", "-name", curve, "-genkey", "-noout", "-out", str(key))
            signed_request(m, name, key, digest)

        ca = ec_ca(m, "p384-ca", "secp384r1", "sha384")
        classic.write_bare_certificate("p384-ca.b64", ca[1])
        m.certificate("holder-p384-ca.b64", ca, OUT / "rsa2048-sha256.pem", digest="sha384")
        p521 = ec_ca(m, "p521-ca", "secp521r1", "sha512")
        classic.write_bare_certificate("p521-ca.b64", p521[1])


if __name__ == "__main__":
    main()
