#!/usr/bin/env bash
# The main job, end to end: installs what is missing of what the demo needs
# (a compiler, CMake, Ninja, OpenSSL, SoftHSM2, p11-kit), builds the library,
# the velmora command and the card personalisation tool (quietly, into a log),
# then walks the real flow of an issuing system with the velmora command and
# narrates each step:
#
#   an issuing CA and a holder request with the custom attributes; the
#   enrolment check, a refused check, the renewal; a card personalised on a
#   SoftHSM2 token (in a temporary token directory, exported as the one card
#   by p11-kit's server and loaded through p11-kit-client.so, real parts
#   only); the card session; the operator-side
#   PUK derivation matching the card; the PUK switch; a wrong PUK refused;
#   the unblock with a new PIN; a PUK encoded for the holder's certificate and
#   decrypted with the holder's key; a late-bound call.
#
# The holder's values below are the embedded default; each can be changed by
# setting the variable of the same name in the environment. Nothing outside
# the build directory and a temporary directory is written (the registry
# too lives in the temporary directory).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

CN=${CN:-Ann Example}
ORG=${ORG:-Velmora Demo Bank}
ORG_UNIT=${ORG_UNIT:-Retail}
LOCALITY=${LOCALITY:-Ljubljana}
EMAIL=${EMAIL:-ann@example.org}
COUNTRY=${COUNTRY:-SI}
USER_ID=${USER_ID:-42}
LEGAL_SUBJECT_ID=${LEGAL_SUBJECT_ID:-5012345}
PERSONAL_ID=${PERSONAL_ID:-0101990500123}
TRANSACTION_LIMIT=${TRANSACTION_LIMIT:-1000}
CARD_USER=${CARD_USER:-ann}
CARD_PIN=${CARD_PIN:-4711}

build=${VELMORA_DEMO_BUILD:-build/release}

bold=$'\e[1m'; dim=$'\e[2m'; green=$'\e[32m'; red=$'\e[31m'; plain=$'\e[0m'
if [ ! -t 1 ]; then bold=; dim=; green=; red=; plain=; fi

step() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }
say() { printf '%s\n' "$*"; }
ok() { printf '%s✔ %s%s\n' "$green" "$*" "$plain"; }
fail() { printf '%s✘ %s%s\n' "$red" "$*" "$plain" >&2; exit 1; }
# Shows a command (words with blanks or quotes in single quotes), then runs it.
quote_words() {
  local out="" w
  for w in "$@"; do
    case "$w" in
      "" | *[[:space:]\'\"\$\*\;\&\|\<\>\(\)]*) w="'${w//\'/\'\\\'\'}'" ;;
    esac
    out+="${out:+ }$w"
  done
  printf '%s' "$out"
}
show() { printf '%s$ %s%s\n' "$dim" "$(quote_words "$@")" "$plain"; }
run() { show "$@"; "$@"; }
# Runs a command that is expected to exit with the given status.
expect_status() {
  local want=$1; shift
  show "$@"
  local got=0
  "$@" || got=$?
  [ "$got" -eq "$want" ] || fail "expected exit status $want, got $got"
  say "(exit status $got, as expected)"
}
trap 'fail "the demo stopped at line $LINENO"' ERR

step "Preparing: packages, build"
bash scripts/install-deps.sh build-essential cmake ninja-build openssl softhsm2 p11-kit p11-kit-modules
mkdir -p "$build"
say "Building the library, velmora and velmora-personalise in $build (output in $build/demo-build.log)..."
if ! { { [ -f "$build/CMakeCache.txt" ] ||
         cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF; } &&
       cmake --build "$build" -j2 --target velmora_cli velmora-personalise; } > "$build/demo-build.log" 2>&1; then
  tail -n 30 "$build/demo-build.log" >&2
  fail "the build failed (see $build/demo-build.log)"
fi
velmora_bin=$(find "$root/$build/tools/velmora" -maxdepth 1 -name velmora -type f | head -n1)
personalise=$(find "$root/$build/tools/personalise" -maxdepth 1 -name velmora-personalise -type f | head -n1)
softhsm=$(find /usr/lib /usr/local/lib -name libsofthsm2.so 2>/dev/null | head -n1)
p11kit_client=$(find /usr/lib /usr/local/lib -path '*pkcs11/p11-kit-client.so' 2>/dev/null | head -n1)
[ -x "$velmora_bin" ] && [ -x "$personalise" ] && [ -n "$softhsm" ] && [ -n "$p11kit_client" ] ||
  fail "the build did not produce the command or the personalisation tool, or SoftHSM2 or p11-kit is missing"
ok "built"
export PATH="$(dirname "$velmora_bin"):$PATH"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-demo-XXXXXX")
P11_KIT_SERVER_PID=
trap '[ -z "$P11_KIT_SERVER_PID" ] || kill "$P11_KIT_SERVER_PID" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
export VELMORA_REGISTRY="$work/registry"
say "Working in $work (removed at the end)."

step "1. Registering the classes (a registry of this demo's own: \$VELMORA_REGISTRY)"
run velmora register

step "2. The issuing CA and the holder's request with the custom attributes"
policy="LumenUserID: $USER_ID\\nlegalSubjectID: $LEGAL_SUBJECT_ID\\npersonalID: $PERSONAL_ID\\ntransactionLimit: $TRANSACTION_LIMIT"
subject="/CN=$CN/OU=$ORG_UNIT/O=$ORG/L=$LOCALITY/emailAddress=$EMAIL/C=$COUNTRY"
printf '[req]\ndistinguished_name = dn\nstring_mask = utf8only\n[dn]\n[ext]\ncertificatePolicies = @pol\n[pol]\npolicyIdentifier = 1.3.6.1.5.5.7.1\nCPS.1 = %s\n[ca]\nbasicConstraints = critical,CA:true\nkeyUsage = keyCertSign,cRLSign\n[holder]\nbasicConstraints = CA:false\nkeyUsage = digitalSignature,keyEncipherment\ncertificatePolicies = @pol\n' \
  "$policy" > openssl.cnf
run openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj "/CN=Velmora Demo Issuing CA" \
  -days 3650 -sha256 -config openssl.cnf -extensions ca -out ca.pem 2>/dev/null
run openssl req -new -newkey rsa:2048 -nodes -keyout holder.key -subj "$subject" -sha1 \
  -config openssl.cnf -reqexts ext -out holder.csr 2>/dev/null
say "The request carries the subject $subject"
say "and in its certificate-policies extension the text:"
printf '%s\n' "$policy" | sed 's/\\n/\n/g' | sed 's/^/    /'
run openssl x509 -req -in holder.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 365 -sha1 \
  -extfile openssl.cnf -extensions holder -out holder.pem 2>/dev/null
say "The CA issued the holder's certificate (holder.pem); a year later the holder renews with a new"
say "request for the same key and values:"
run openssl req -new -key holder.key -subj "$subject" -sha1 -config openssl.cnf -reqexts ext \
  -out renewal.csr

step "3. The enrolment check"
values=(--common-name "$CN" --organization "$ORG" --org-unit "$ORG_UNIT" --locality "$LOCALITY"
        --email "$EMAIL" --country "$COUNTRY" --user-id "$USER_ID" --legal-subject-id "$LEGAL_SUBJECT_ID"
        --personal-id "$PERSONAL_ID" --transaction-limit "$TRANSACTION_LIMIT")
run velmora check-enroll --request holder.csr "${values[@]}"
ok "the request is what the enrolment expects"

step "4. A refused check: the operator expects another organisation"
wrong=("${values[@]}")
wrong[3]="Some Other Bank"
expect_status 1 velmora check-enroll --request holder.csr "${wrong[@]}"
ok "refused with the code that names the difference"

step "5. The renewal: the old certificate, the CA that issued it, the new request"
run velmora check-renew --request renewal.csr --old-cert holder.pem --ca ca.pem
ok "renewal accepted; the expiry is the old certificate's"
say "Without the CA registered the same renewal is refused:"
expect_status 1 velmora check-renew --request renewal.csr --old-cert holder.pem

step "6. Personalising a card on a SoftHSM2 token"
mkdir tokens
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n' \
  "$work" > softhsm2.conf
export SOFTHSM2_CONF="$work/softhsm2.conf"
run softhsm2-util --init-token --free --label demo-card --so-pin 12345678 --pin 1234 > /dev/null
say "The issuing system's card key signs the card's serial number; the tool writes the card"
say "signature (dp), the card key (jn), the PIN record (jh) and the holder's certificate (cr), and"
say "replaces the security-officer PIN by the card's autogenerated PUK:"
openssl genrsa -traditional -out issuer.pem 1024 2>/dev/null
openssl rsa -in issuer.pem -traditional -outform DER -out issuer.der 2>/dev/null
openssl x509 -in holder.pem -outform DER -out holder.der
say "(The tool reads the security-officer PIN, the password and the PIN from descriptor 3, one line"
say "each, or asks for them on the terminal without echo.)"
show velmora-personalise personalise --module "$softhsm" --token demo-card --so-pin-fd 3 \
  --issuer-key issuer.der --certificate holder.der --user "$CARD_USER" --password-fd 3 --pin-fd 3
"$personalise" personalise --module "$softhsm" --token demo-card --so-pin-fd 3 \
  --issuer-key issuer.der --certificate holder.der --user "$CARD_USER" --password-fd 3 --pin-fd 3 \
  3< <(printf '%s\n' 12345678 "first password" "$CARD_PIN") | tee personalise.out
serial=$(awk '/^serial/ {print $2}' personalise.out)
auto_puk=$(awk '/^autogenerated PUK/ {print $3}' personalise.out)

say "SoftHSM2 shows a free slot besides the card, so it is not one card by itself. p11-kit's server"
say "exports exactly the token labelled demo-card; its client module is the card's module:"
show p11-kit server -s -n "$work/card.sock" --provider "$softhsm" "pkcs11:token=demo-card"
say "(its output, the server's address and process id, goes into the environment with eval)"
eval "$(p11-kit server -s -n "$work/card.sock" --provider "$softhsm" "pkcs11:token=demo-card")"
# The server's child listens a moment after the address is printed.
for _ in $(seq 100); do [ -S "$work/card.sock" ] && break; sleep 0.05; done
[ -S "$work/card.sock" ] || fail "p11-kit's server did not start"
ln -s "$p11kit_client" card-module.so
say "./card-module.so is $p11kit_client; a real deployment names the card vendor's module instead."

step "7. The card session"
run velmora card --module ./card-module.so info --cert-out card-cert.pem
cmp -s <(openssl x509 -in card-cert.pem -outform DER) holder.der ||
  fail "the certificate read from the card differs from the holder's"
ok "the card is genuine (its signature verifies) and carries the holder's certificate"

step "8. The operator derives the card's PUK from the issuing records"
say "The issuing side keeps DP (the card signature, made again here with the card key) and JN:"
printf '%s$ printf %%s %s | openssl dgst -md5 -binary | openssl dgst -md5 -binary | openssl pkeyutl -sign -inkey issuer.pem -out dp.bin%s\n' \
  "$dim" "$serial" "$plain"
printf '%s' "$serial" | openssl dgst -md5 -binary | openssl dgst -md5 -binary |
  openssl pkeyutl -sign -inkey issuer.pem -out dp.bin
run openssl rsa -in issuer.pem -RSAPublicKey_out -outform DER -out jn.der 2>/dev/null
run velmora puk-compute --serial "$serial" --dp-file dp.bin --jn-file jn.der | tee compute.out
derived=$(awk '/^PUK/ {print $NF}' compute.out)
[ "$derived" = "$auto_puk" ] || fail "the derived PUK $derived differs from the card's $auto_puk"
ok "the operator's PUK $derived is the card's autogenerated PUK"

step "9. The PUK switch: the holder chooses a PUK"
new_puk=$(velmora puk-generate --digits 8 | awk '{print $NF}')
say "A new PUK from the library's generator: $new_puk (passed on descriptor 3, never on the command line)"
run velmora card --module ./card-module.so switch-puk info --new-puk-fd 3 3<<<"$new_puk"
ok "the card logged in with the PUK it derived itself and now has the chosen PUK"

step "10. A wrong PUK is refused with the card's message"
say "Descriptor 3 holds a wrong current PUK (00000000) and a new one:"
expect_status 3 velmora card --module ./card-module.so change-puk --puk-fd 3 --new-puk-fd 3 \
  3< <(printf '00000000\n11111111\n')

step "11. Unblocking the card with a new PIN"
say "Reads the PUK, a new password and a new PIN (here from descriptor 3, one line each):"
run velmora card --module ./card-module.so unblock --user "$CARD_USER" --puk-fd 3 --password-fd 3 --pin-fd 3 \
  3< <(printf '%s\n' "$new_puk" "second password" "2468")
ok "new PIN set and PIN record rewritten"

step "12. A PUK encoded for the holder's certificate, decrypted with the holder's key"
say "The issuing side encrypts the holder's PUK ($new_puk, on descriptor 3) for the certificate:"
run velmora puk-encode --cert holder.pem --puk-fd 3 --out puk.enc 3<<<"$new_puk"
run openssl pkeyutl -decrypt -inkey holder.key -pkeyopt rsa_padding_mode:oaep -in puk.enc -out puk.dec
decrypted=$(cat puk.dec)
[ "$decrypted" = "$new_puk" ] || fail "decrypted '$decrypted', expected '$new_puk'"
ok "the holder's key recovers the PUK: $decrypted"

step "13. Late binding, as a script host calls the objects"
run velmora members Velmora.PukAdminHelper
run velmora call Velmora.PukAdminHelper Generate "6"
say "A failing call through IDispatch carries the error record's description and source:"
expect_status 3 velmora call Velmora.PukAdminHelper Compute "$serial" "not*base64" ""

printf '\n%sDemo complete.%s Every step behaved as the issuing system expects.\n' "$bold" "$plain"
