#!/usr/bin/env python3
"""Makes the request and certificate fixtures of the request checker.

Everything is made by the OpenSSL command line: keys, an issuing CA and a
second CA that is never registered, holder certificates carrying the
custom-attribute text in a certificatePolicies extension (policy
1.3.6.1.5.5.7.1, CPS qualifier 1.3.6.1.5.5.7.2.1), and requests that carry
the same text in their extensionRequest attribute, signed with md5, sha1 or
sha256. Every md5 and sha1 request is confirmed with `openssl req -verify`.

A few requests need encodings that no toolchain writes (a non-minimal
header, a broken policy entry, a qualifier that is no string, a signature
block holding the bare digest). For those this script rearranges the DER of
a real request with the small helpers below and has OpenSSL sign the result
(`openssl dgst -sign` for a DigestInfo signature, `openssl pkeyutl -sign`
for a bare digest).

Run from anywhere; writes tests/data/checker/ of this repository. Each run
makes new keys, so every fixture changes together.
"""

import hashlib
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "data" / "checker"

FULL_SUBJECT = "/CN=Ann Example/OU=Unit/O=Org/L=Town/emailAddress=ann@example.org/C=SI"
FULL_POLICY = r"LumenUserID: 42\nlegalSubjectID: 1234\npersonalID: 99\ntransactionLimit: 1000"

# Validity of the holder certificates: notAfter at noon UTC, so that a test in
# a fixed time zone can tell the local expiry.
NOT_BEFORE = "20240615120000Z"
NOT_AFTER = "20310615120000Z"


def run(*args, stdin=None):
    result = subprocess.run(args, input=stdin, capture_output=True, check=False)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace"))
        raise SystemExit(f"failed: {' '.join(map(str, args))}")
    return result.stdout


# ---------------------------------------------------------------- DER helpers

def der_header(tag, length):
    if length < 0x80:
        return bytes([tag, length])
    octets = length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets


def der(tag, content):
    return der_header(tag, len(content)) + content


def split(blob):
    """The elements of a concatenation of DER elements, each as (tag, content, whole)."""
    items = []
    pos = 0
    while pos < len(blob):
        tag = blob[pos]
        first = blob[pos + 1]
        if first < 0x80:
            length, start = first, pos + 2
        else:
            n = first & 0x7F
            length = int.from_bytes(blob[pos + 2:pos + 2 + n], "big")
            start = pos + 2 + n
        items.append((tag, blob[start:start + length], blob[pos:start + length]))
        pos = start + length
    return items


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    body = bytes([arcs[0] * 40 + arcs[1]])
    for arc in arcs[2:]:
        groups = [arc & 0x7F]
        arc >>= 7
        while arc:
            groups.append(0x80 | (arc & 0x7F))
            arc >>= 7
        body += bytes(reversed(groups))
    return der(0x06, body)


def pem_to_der(path):
    return run("openssl", "req", "-in", str(path), "-outform", "DER")


def request_parts(request_der):
    """(certificationRequestInfo children, signatureAlgorithm element) of a request."""
    (_, outer, _), = split(request_der)
    info, algorithm, _signature = split(outer)
    return split(info[1]), algorithm[2]


def assemble(info_der, algorithm_der, signature):
    return der(0x30, info_der + algorithm_der + der(0x03, b"\x00" + signature))


def sign_with_digest_info(key, data, digest):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        return run("openssl", "dgst", f"-{digest}", "-sign", str(key), f.name)


def sign_bare(key, value):
    return run("openssl", "pkeyutl", "-sign", "-inkey", str(key), stdin=value)


def write_request_pem(name, request_der):
    body = run("openssl", "base64", "-e", stdin=request_der).decode()
    text = "-----BEGIN NEW CERTIFICATE REQUEST-----\n" + body + "-----END NEW CERTIFICATE REQUEST-----\n"
    (OUT / name).write_text(text)


# ------------------------------------------------------------- openssl steps

class Maker:
    def __init__(self, work):
        self.work = pathlib.Path(work)
        self.count = 0

    def temp(self, suffix):
        self.count += 1
        return self.work / f"t{self.count}{suffix}"

    def config(self, policies=None, extra_sections=""):
        """An openssl config whose [ext] section holds the certificate policies."""
        path = self.temp(".cnf")
        text = "[req]\ndistinguished_name = dn\nstring_mask = utf8only\n[dn]\n"
        if policies is not None:
            text += "[ext]\n" + policies + "\n" + extra_sections
        path.write_text(text)
        return path

    def policy_config(self, policy_text):
        return self.config("certificatePolicies = @pol",
                           "[pol]\npolicyIdentifier = 1.3.6.1.5.5.7.1\nCPS.1 = " + policy_text + "\n")

    def request(self, name, key, subject, digest, config, multivalue=False, verify=True, utf8=False):
        out = name if isinstance(name, pathlib.Path) else OUT / name
        args = ["openssl", "req", "-new", "-key", str(key), "-subj", subject, f"-{digest}",
                "-config", str(config), "-newhdr", "-out", str(out)]
        if multivalue:
            args.append("-multivalue-rdn")
        if utf8:
            args.append("-utf8")
        if "[ext]" in config.read_text():
            args += ["-reqexts", "ext"]
        run(*args)
        if verify:
            run("openssl", "req", "-in", str(out), "-verify", "-noout")
        return out

    def policy_request(self, name, policy_text, key, subject=FULL_SUBJECT, digest="sha1", **kw):
        return self.request(name, key, subject, digest, self.policy_config(policy_text), **kw)

    def ca(self, name, subject):
        key = self.work / f"{name}.key"
        cert = self.work / f"{name}.pem"
        run("openssl", "genrsa", "-out", str(key), "2048")
        cnf = self.temp(".cnf")
        cnf.write_text("[req]\ndistinguished_name = dn\n[dn]\n[v3ca]\n"
                       "basicConstraints = critical,CA:true\nkeyUsage = keyCertSign,cRLSign\n"
                       "subjectKeyIdentifier = hash\n")
        run("openssl", "req", "-new", "-x509", "-key", str(key), "-subj", subject, "-sha256",
            "-days", "7300", "-config", str(cnf), "-extensions", "v3ca", "-out", str(cert))
        db = self.work / f"{name}-db"
        db.mkdir()
        (db / "index.txt").write_text("")
        (db / "serial").write_text("1000\n")
        (self.work / f"{name}-ca.cnf").write_text(
            "[ca]\ndefault_ca = this\n[this]\n"
            f"dir = {db}\ndatabase = $dir/index.txt\nserial = $dir/serial\n"
            "new_certs_dir = $dir\nunique_subject = no\npolicy = anything\nemail_in_dn = yes\n"
            "[anything]\ncommonName = optional\norganizationalUnitName = optional\n"
            "organizationName = optional\nlocalityName = optional\nemailAddress = optional\n"
            "countryName = optional\nstateOrProvinceName = optional\n")
        return key, cert

    def certificate(self, name, ca, request, digest="sha1", policy_text=FULL_POLICY,
                    not_before=NOT_BEFORE, not_after=NOT_AFTER):
        ca_key, ca_cert = ca
        ext = self.temp(".cnf")
        text = "[ext]\nbasicConstraints = CA:false\nkeyUsage = digitalSignature,keyEncipherment\n"
        if policy_text is not None:
            text += ("certificatePolicies = @pol\n[pol]\npolicyIdentifier = 1.3.6.1.5.5.7.1\n"
                     "CPS.1 = " + policy_text + "\n")
        ext.write_text(text)
        out = self.temp(".pem")
        run("openssl", "ca", "-batch", "-config", str(ca_cert.parent / f"{ca_cert.stem}-ca.cnf"),
            "-cert", str(ca_cert), "-keyfile", str(ca_key), "-in", str(request), "-out", str(out),
            "-md", digest, "-startdate", not_before, "-enddate", not_after, "-preserveDN",
            "-notext", "-extfile", str(ext), "-extensions", "ext")
        run("openssl", "verify", "-CAfile", str(ca_cert), "-no_check_time", str(out))
        write_bare_certificate(name, out)
        return out


def write_bare_certificate(name, pem_path):
    """The certificate's Base64 body without armour lines, as AddCaCert and CheckRenew take it."""
    lines = pem_path.read_text().splitlines()
    body = [l for l in lines if l and not l.startswith("-----")]
    (OUT / name).write_text("\n".join(body) + "\n")


def main():
    if OUT.exists():
        shutil.rmtree(OUT)
    OUT.mkdir(parents=True)
    with tempfile.TemporaryDirectory() as work:
        m = Maker(work)

        key1024 = OUT / "holder-1024.key"
        key2048 = OUT / "holder-2048.key"
        key3072 = m.temp(".key")
        run("openssl", "genrsa", "-traditional", "-out", str(key1024), "1024")
        run("openssl", "genrsa", "-traditional", "-out", str(key2048), "2048")
        run("openssl", "genrsa", "-out", str(key3072), "3072")
        ec_key = m.temp(".key")
        run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", str(ec_key))

        # Requests with every value, one per signature digest and key size.
        full_sha1 = m.policy_request("full-sha1-1024.pem", FULL_POLICY, key1024)
        m.policy_request("full-md5-1024.pem", FULL_POLICY, key1024, digest="md5")
        full_2048 = m.policy_request("full-sha1-2048.pem", FULL_POLICY, key2048)
        m.policy_request("full-md5-2048.pem", FULL_POLICY, key2048, digest="md5")
        m.policy_request("full-sha256-1024.pem", FULL_POLICY, key1024, digest="sha256")
        m.policy_request("full-sha1-3072.pem", FULL_POLICY, key3072)
        m.policy_request("full-ecdsa.pem", FULL_POLICY, ec_key, verify=False)
        # The same request with the armour lines OpenSSL writes by default.
        (OUT / "full-sha1-1024-plain-armour.pem").write_bytes(
            run("openssl", "req", "-in", str(full_sha1)))

        # Subject rules.
        m.policy_request("cn-only.pem", "LumenUserID: 42", key1024, subject="/CN=Ann Example")
        m.policy_request("with-state.pem", FULL_POLICY, key1024,
                         subject="/CN=Ann Example/ST=Region/O=Org/C=SI")
        m.policy_request("two-cn-rdns.pem", FULL_POLICY, key1024, subject="/CN=Ann/CN=Bob/O=Org")
        m.policy_request("two-cn-one-rdn.pem", FULL_POLICY, key1024, subject="/CN=Ann+CN=Bob/O=Org",
                         multivalue=True)
        m.policy_request("no-cn.pem", FULL_POLICY, key1024, subject="/O=Org/C=SI")
        m.policy_request("utf8-subject.pem", "LumenUserID: 42", key1024,
                         subject="/CN=Ana \u017dagar \U0001F511/O=Zavod \u010cuk", utf8=True)
        m.request("no-extension-request.pem", key1024, FULL_SUBJECT, "sha1", m.config())

        # Custom-attribute text rules.
        for name, text in [
            ("policy-unknown-key.pem", r"LumenUserID: 42\nnickname: ann"),
            ("policy-equals-sign.pem", r"LumenUserID=42"),
            ("policy-duplicate-key.pem", r"LumenUserID: 42\npersonalID: 1\npersonalID: 2"),
            ("policy-empty-line.pem", r"LumenUserID: 42\n\npersonalID: 99"),
            ("policy-no-user-id.pem", r"legalSubjectID: 1234\npersonalID: 99"),
            ("policy-crlf.pem", r"LumenUserID: 42\r\npersonalID: 99\r\ntransactionLimit: 1000"),
            ("policy-decimal-limit.pem", r"LumenUserID: 42\ntransactionLimit: 1000.00"),
            ("policy-colon-in-value.pem", r"LumenUserID: 42\nlegalSubjectID: a: b"),
        ]:
            m.policy_request(name, text, key1024, subject="/CN=Ann Example")

        # Policies around the one that carries the text: another policy with a
        # CPS qualifier before it, and a user notice before the CPS qualifier.
        cnf = m.config("certificatePolicies = @other,@pol",
                       "[other]\npolicyIdentifier = 1.2.3.4\nCPS.1 = LumenUserID: 7\n"
                       "[pol]\npolicyIdentifier = 1.3.6.1.5.5.7.1\nuserNotice.1 = @notice\n"
                       "CPS.2 = LumenUserID: 42\n[notice]\nexplicitText = UTF8:notice\n")
        m.request("policy-among-others.pem", key1024, "/CN=Ann Example", "sha1", cnf)
        # A policy entry without qualifiers next to the one with the text.
        cnf = m.config("certificatePolicies = 1.2.3.4,@pol",
                       "[pol]\npolicyIdentifier = 1.3.6.1.5.5.7.1\nCPS.1 = LumenUserID: 42\n")
        m.request("policy-bare-entry.pem", key1024, "/CN=Ann Example", "sha1", cnf)

        # Hand-made encodings, signed by OpenSSL over the bytes as built.
        info, algorithm = request_parts(pem_to_der(full_sha1))
        version, subject, spki, attributes = info
        info_body = version[2] + subject[2] + spki[2] + attributes[2]

        # The info SEQUENCE header with a four-octet length where two would do.
        long_form = bytes([0x30, 0x84]) + len(info_body).to_bytes(4, "big") + info_body
        signature = sign_with_digest_info(key1024, long_form, "sha1")
        write_request_pem("non-minimal-info-header.pem", assemble(long_form, algorithm, signature))

        # The bare SHA-1 digest in the signature block, without DigestInfo.
        info_der = der(0x30, info_body)
        signature = sign_bare(key1024, hashlib.sha1(info_der).digest())
        write_request_pem("bare-sha1-digest.pem", assemble(info_der, algorithm, signature))

        # A CPS qualifier whose value is an INTEGER instead of a string.
        policies = der(0x30, der(0x30, oid("1.3.6.1.5.5.7.1") + der(0x30, der(
            0x30, oid("1.3.6.1.5.5.7.2.1") + der(0x02, b"\x2a")))))
        extension = der(0x30, oid("2.5.29.32") + der(0x04, policies))
        ext_request = der(0x30, oid("1.2.840.113549.1.9.14") + der(0x31, der(0x30, extension)))
        info_der = der(0x30, version[2] + subject[2] + spki[2] + der(0xA0, ext_request))
        write_request_pem("policy-integer-qualifier.pem",
                          assemble(info_der, algorithm, sign_with_digest_info(key1024, info_der, "sha1")))

        # Two extensionRequest attributes: the first holds an OCTET STRING, the
        # second the well-formed extensions of the original request.
        (_, _, good_attribute), = split(attributes[1])
        broken = der(0x30, oid("1.2.840.113549.1.9.14") + der(0x31, der(0x04, b"x")))
        info_der = der(0x30, version[2] + subject[2] + spki[2] + der(0xA0, broken + good_attribute))
        write_request_pem("first-extension-request-broken.pem",
                          assemble(info_der, algorithm, sign_with_digest_info(key1024, info_der, "sha1")))

        # Certificates.
        ca = m.ca("ca", "/CN=Velmora Test Issuing CA/O=Velmora Test")
        other_ca = m.ca("other-ca", "/CN=Velmora Test Other CA/O=Velmora Test")
        write_bare_certificate("ca.b64", ca[1])
        shutil.copy(ca[1], OUT / "ca.pem")
        write_bare_certificate("other-ca.b64", other_ca[1])

        holder = m.certificate("holder.b64", ca, full_sha1)
        shutil.copy(holder, OUT / "holder.pem")
        m.certificate("holder-md5.b64", ca, full_sha1, digest="md5")
        m.certificate("holder-sha256.b64", ca, full_sha1, digest="sha256")
        m.certificate("holder-other-ca.b64", other_ca, full_sha1)
        m.certificate("holder-no-policy.b64", ca, full_sha1, policy_text=None)
        m.certificate("holder-expired.b64", ca, full_sha1,
                      not_before="20010101000000Z", not_after="20050301120000Z")
        m.certificate("holder-other-limit.b64", ca, full_sha1,
                      policy_text=FULL_POLICY.replace("1000", "2000"))
        renamed = m.request(m.temp(".pem"), key1024,
                            "/CN=Bob Example/OU=Unit/O=Other Org/L=Town/emailAddress=ann@example.org/C=SI",
                            "sha1", m.policy_config(FULL_POLICY))
        m.certificate("holder-renamed.b64", ca, renamed)
        # A holder of the 2048-bit key, for the benchmark and the key check.
        m.certificate("holder-2048.b64", ca, full_2048)


if __name__ == "__main__":
    main()
