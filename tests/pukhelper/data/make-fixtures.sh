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
