#!/usr/bin/env bash
# Makes the fixtures of the PukAdminHelper tests with OpenSSL's command line.
# Run from this folder. Every run makes new keys; the tests read the keys and
# certificates only through these files, so any run's output works.
set -euo pipefail
cd "$(dirname "$0")"
conf=$(mktemp)
trap 'rm -f "$conf"' EXIT
printf '[req]\ndistinguished_name = dn\n[dn]\n' > "$conf"

# The issuing system's card key: signs the card serial numbers (DP); its
# public half is JN.
openssl genrsa -traditional -out card-key.pem 1024 2>/dev/null

# Holders: a certificate with its key for each size Encode is tested with.
for bits in 1024 2048; do
  openssl req -x509 -newkey rsa:$bits -nodes -keyout holder-$bits.key -subj "/CN=Holder $bits" \
    -days 7300 -config "$conf" -out holder-$bits.pem 2>/dev/null
done
# Keys Encode must refuse: more than 2048 bits, and not RSA at all.
openssl req -x509 -newkey rsa:3072 -nodes -keyout /dev/null -subj "/CN=Holder 3072" \
  -days 7300 -config "$conf" -out holder-3072.pem 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout /dev/null \
  -subj "/CN=Holder EC" -days 7300 -config "$conf" -out holder-ec.pem 2>/dev/null
# A request, which is no certificate.
openssl req -new -key holder-1024.key -subj "/CN=Holder 1024" -config "$conf" -out holder-1024.csr

# A serial number whose PUK digest has a zero byte in its second half, so that
# the tests see the zero turned into 0xAA.
for i in $(seq 0 9999); do
  serial="ZERO-$i"
  tail8=$( { printf '%s' "$serial"
             printf '%s' "$serial" | openssl dgst -md5 -binary | openssl dgst -md5 -binary |
               openssl pkeyutl -sign -inkey card-key.pem; } |
           openssl dgst -md5 -binary | od -An -tx1 -j8 -N8)
  if [[ " $tail8 " == *" 00 "* ]]; then
    printf '%s\n' "$serial" > zero-byte-serial.txt
    break
  fi
done

# A certificate whose RSA key has a 320-bit (40-byte) modulus, shorter than
# one OAEP block's overhead of 42 bytes: no PUK fits, not even an empty one.
# OpenSSL's command line makes no key this small; the issuer signs a bare
# public key made from two primes.
python3 - <<'PY'
import datetime
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa

n = (2**160 - 47) * (2**160 - 101)
tiny = rsa.RSAPublicNumbers(65537, n).public_key()
issuer = rsa.generate_private_key(public_exponent=65537, key_size=2048)
name = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, "Holder 320")])
start = datetime.datetime(2024, 1, 1)
cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(tiny)
        .serial_number(1).not_valid_before(start).not_valid_after(start + datetime.timedelta(days=7300))
        .sign(issuer, hashes.SHA256()))
open("holder-320.pem", "wb").write(cert.public_bytes(serialization.Encoding.PEM))
PY
