#!/usr/bin/env bash
# The script suites against velmora.dll under Wine:
#   tests/windows/run-scripts.sh <velmora.dll> <Wine prefix>
#
# Registers the DLL with regsvr32, runs automation.vbs and automation.js with
# cscript, decrypts the ciphertexts their Encode calls printed with OpenSSL,
# unregisters the DLL and checks with unregistered.vbs that nothing can be
# created any more. Each suite ends with its own "N passed, M failed" line;
# a suite without that line counts as one failure (on a script error cscript
# prints nothing more and exits 0). The last line printed is the total, in the
# same form; the exit status is 0 only when nothing failed.
#
# The prefix is initialised when it does not exist yet. The card values the
# helper's Compute is checked against are made here with OpenSSL from the
# test card key, independently of the library.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <velmora.dll> <Wine prefix>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
dll=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
export WINEPREFIX
WINEPREFIX=$(mkdir -p "$2" && cd "$2" && pwd)
export WINEDEBUG=-all
# Expiry is local time; the suites expect the holder's notAfter in UTC.
export TZ=UTC

if [ ! -f "$dll" ]; then
  echo "no such file: $dll" >&2
  exit 2
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL $*"
}

# --- Data ------------------------------------------------------------------

cp "$source_dir"/tests/data/checker/* "$work"/
cp "$source_dir"/tests/data/checker-modern/* "$work"/
pukdata=$source_dir/tests/pukhelper/data
cp "$pukdata/holder-1024.pem" "$work"/

# A card: serial number, DP = signature of MD5(MD5(serial)) with the card
# key, JN = the card key's RSAPublicKey, PUK = the last 8 bytes of
# MD5(serial || DP) with zero bytes made 0xAA; all but the serial in Base64.
card_signature() { # <serial> <output file>
  printf '%s' "$1" | openssl dgst -md5 -binary | openssl dgst -md5 -binary |
    openssl pkeyutl -sign -inkey "$pukdata/card-key.pem" -out "$2"
}
serial=VLM0001234567890
printf '%s' "$serial" > "$work/serial.txt"
card_signature "$serial" "$work/dp.bin"
card_signature VLM0001234567891 "$work/other-dp.bin"
openssl base64 -A -in "$work/dp.bin" > "$work/dp.txt"
openssl base64 -A -in "$work/other-dp.bin" > "$work/other-dp.txt"
openssl rsa -in "$pukdata/card-key.pem" -RSAPublicKey_out -outform DER 2>/dev/null |
  openssl base64 -A > "$work/jn.txt"
cat "$work/serial.txt" "$work/dp.bin" | openssl dgst -md5 -binary | tail -c 8 |
  LC_ALL=C tr '\000' '\252' | openssl base64 -A > "$work/puk.txt"

# --- Suites ----------------------------------------------------------------

windows_path() { winepath -w "$1" 2>/dev/null; }

# run_suite <script>: runs it, adds its counts, keeps its output in
# $work/<script>.out.
run_suite() {
  local script=$1 out=$work/$1.out line
  wine cscript //nologo "$(windows_path "$here/$script")" "$(windows_path "$work")" \
    2>"$work/$script.err" | tr -d '\r' > "$out"
  grep '^FAIL ' "$out" | sed "s/^/$script: /"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out" | tail -n 1)
  if [ -z "$line" ]; then
    fail "$script: no result line (script error?); its output:"
    sed 's/^/  /' "$out" "$work/$script.err" | tail -n 20
    return
  fi
  passed=$((passed + $(echo "$line" | cut -d' ' -f1)))
  failed=$((failed + $(echo "$line" | cut -d' ' -f3)))
  echo "$script: $line"
}

# check_encodings <script>: each "ENCODE <text> <Base64>" line of its output
# must decrypt (RSA-OAEP, the holder's key) to <text>; at least one is due.
check_encodings() {
  local script=$1 seen=0 text cipher plain
  while read -r _ text cipher; do
    seen=1
    plain=$(printf '%s' "$cipher" | openssl base64 -d -A |
      openssl pkeyutl -decrypt -inkey "$pukdata/holder-1024.key" -pkeyopt rsa_padding_mode:oaep \
        2>/dev/null)
    if [ "$plain" = "$text" ]; then pass; else fail "$script: Encode of $text decrypts to [$plain]"; fi
  done < <(grep '^ENCODE ' "$work/$script.out")
  [ $seen -eq 1 ] || fail "$script: no Encode output"
}

if wine regsvr32 /s "$(windows_path "$dll")" >/dev/null 2>&1; then
  pass
else
  fail "regsvr32 $dll"
fi

run_suite automation.vbs
check_encodings automation.vbs
run_suite automation.js
check_encodings automation.js

if wine regsvr32 /s /u "$(windows_path "$dll")" >/dev/null 2>&1; then
  pass
else
  fail "regsvr32 /u $dll"
fi
run_suite unregistered.vbs

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
