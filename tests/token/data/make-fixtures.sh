#!/usr/bin/env bash
# Makes the fixtures of the token tests with the OpenSSL command line:
#   issuer_key.der   the issuing system's card-signing key (PKCS#1 RSAPrivateKey, 1024 bits)
#   holder_cert.der  a card holder's certificate (self-signed X.509, DER)
# Run from this folder; the committed files were made by it.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl genrsa -traditional -out "$work/issuer.pem" 1024 2>/dev/null
openssl rsa -in "$work/issuer.pem" -traditional -outform DER -out issuer_key.der 2>/dev/null

openssl req -x509 -newkey rsa:1024 -nodes -keyout "$work/holder.pem" -days 7300 \
  -subj "/CN=Card Holder/O=Velmora Test/C=SI" -outform DER -out holder_cert.der 2>/dev/null
