#!/bin/sh
# Generates the X.509 test certificates under tests/data/certs/ with the
# OpenSSL command line. Run from anywhere; the outputs are committed, so this
# only needs to run again when the set of certificates changes.
#
# For every certificate NAME it writes
#   NAME.der      the certificate
#   NAME.tbs.der  the tbsCertificate exactly as signed (checked here against
#                 the signature with the issuer's public key)
#
# Certificates (validity dates are fixed; keys and signatures change per run):
#   ca           self-signed v3 CA, PrintableString subject, UTCTime validity,
#                basicConstraints/keyUsage/subjectKeyIdentifier/
#                authorityKeyIdentifier
#   v1           version 1, no extensions, PrintableString subject,
#                UTCTime validity
#   v3-policies  version 3, UTF8String subject (non-ASCII), UTCTime validity,
#                certificatePolicies with a CPS qualifier and a user notice,
#                critical basicConstraints, keyUsage, extKeyUsage
#   v3-bmp       version 3, BMPString subject, GeneralizedTime validity
#                (2050-2060), certificatePolicies without qualifiers (and the
#                key identifiers that openssl ca adds by default)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/data/certs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

cat > openssl.cnf <<'CNF'
[ ca ]
default_ca = test_ca

[ test_ca ]
string_mask = $ENV::MASK
dir = .
database = ./index.txt
new_certs_dir = ./issued
serial = ./serial
default_md = sha1
policy = policy_any
unique_subject = no
email_in_dn = no
preserve = yes
copy_extensions = none

[ policy_any ]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied
serialNumber = optional
localityName = optional

[ req ]
string_mask = $ENV::MASK
distinguished_name = req_dn
prompt = no

[ req_dn ]
CN = unused

[ ext_ca ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ ext_policies ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
certificatePolicies = @policy_cps

[ policy_cps ]
policyIdentifier = 1.3.6.1.4.1.55555.1.2
CPS.1 = "http://pki.example.test/cps"
userNotice.1 = @policy_notice

[ policy_notice ]
explicitText = "Test notice"

[ ext_bmp ]
certificatePolicies = 1.3.6.1.4.1.55555.9
CNF

mkdir issued
: > index.txt
echo 01 > serial

key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$1" 2>/dev/null; }

# String types of the subject follow MASK: "default" gives PrintableString
# for plain ASCII and BMPString beyond Latin-1, "utf8only" gives UTF8String.
# csr KEY SUBJECT MASK OUT
csr() {
    MASK=$3 openssl req -config openssl.cnf -new -key "$1" -subj "$2" -utf8 -out "$4"
}

# issue CSR MASK START END EXTENSIONS|- NAME [selfsign]
issue() {
    if [ "$5" = - ]; then extopt=""; else extopt="-extensions $5"; fi
    if [ "${7:-}" = selfsign ]; then signer="-selfsign"; else signer="-cert ca.pem"; fi
    # shellcheck disable=SC2086
    MASK=$2 openssl ca -config openssl.cnf -batch -notext -utf8 -md sha1 -keyfile ca.key $signer $extopt \
        -startdate "$3" -enddate "$4" -in "$1" -out "$6.pem" 2>/dev/null
    openssl x509 -in "$6.pem" -outform DER -out "$out/$6.der"
}

# Offset, header length and content length of the depth-1 elements:
# tbsCertificate, signatureAlgorithm, signatureValue.
members() {
    openssl asn1parse -inform DER -in "$1" |
        awk -F'[:= ]+' '/d=1/ { for (i = 1; i <= NF; i++) { if ($i == "hl") hl = $(i + 1); if ($i == "l") l = $(i + 1) } print $2, hl, l }'
}

# Writes NAME.tbs.der and checks it against the certificate's signature.
extract_and_verify() {
    der="$out/$1.der"
    set -- $(members "$der")
    dd if="$der" of="${der%.der}.tbs.der" bs=1 skip="$1" count=$(($2 + $3)) 2>/dev/null
    # The signature octets follow the BIT STRING header and its count octet.
    dd if="$der" of=sig.bin bs=1 skip=$(($7 + $8 + 1)) 2>/dev/null
    openssl x509 -in ca.pem -pubkey -noout > ca.pub
    openssl dgst -sha1 -verify ca.pub -signature sig.bin "${der%.der}.tbs.der" > /dev/null
}

key ca.key
csr ca.key "/C=XX/O=Velmora Test/CN=Velmora Test CA" default ca.csr
issue ca.csr default 240101000000Z 340101000000Z ext_ca ca selfsign

key v1.key
csr v1.key "/C=XX/O=Velmora Test/OU=Unit/CN=Version One/serialNumber=12345" default v1.csr
issue v1.csr default 240301120000Z 250301120000Z - v1

key v3.key
csr v3.key "/C=CZ/O=Zkušební organizace/CN=Žluťoučký kůň" utf8only v3.csr
issue v3.csr utf8only 240601000000Z 490601000000Z ext_policies v3-policies

key bmp.key
csr bmp.key "/C=XX/CN=Ωμέγα Test" default bmp.csr
issue bmp.csr default 20500101000000Z 20600101000000Z ext_bmp v3-bmp

for name in ca v1 v3-policies v3-bmp; do
    extract_and_verify "$name"
done
echo "written to $out:"
ls -l "$out"
