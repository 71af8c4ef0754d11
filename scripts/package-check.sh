#!/usr/bin/env bash
# Builds the Debian packages, checks them with lintian, installs them on this
# machine and uses what they installed, the way an operator would; then
# removes them again. Also installs the Python package from the source tree
# with pip, offline, into a virtual environment and runs its tests.
#
#   scripts/package-check.sh [BUILD_DIR]
#
# BUILD_DIR is the configured test build (default build/ci): its test
# card-reader module puts SoftHSM2 tokens in front of the installed library,
# as a card reader with one card. Needs root (dpkg -i) and the packages of
# scripts/install-deps.sh. Exits non-zero when any step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/ci}
step() { echo "== $*"; }

cmake --build "$build" -j2 --target velmora velmora_test_reader velmora-personalise
reader=$(find "$root/$build" -name libvelmora_test_reader.so | head -n1)
softhsm=$(find /usr/lib -name libsofthsm2.so -path '*softhsm*' | head -n1)
[ -n "$reader" ] && [ -n "$softhsm" ] || { echo "missing the reader module or SoftHSM2"; exit 1; }

work=$(mktemp -d)
packages=(python3-velmora velmora libvelmora-dev libvelmora1)
cleanup() {
  dpkg --purge "${packages[@]}" > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

step "pip install ./python (no package index) and its tests"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index ./python
(cd "$work" && VELMORA_LIBRARY=$(find "$root/$build/src/component" -name 'libvelmora.so.1') \
  VELMORA_TEST_READER_MODULE=$reader VELMORA_PERSONALISE=$root/$build/tools/personalise/velmora-personalise \
  VELMORA_TEST_STRICT=1 "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests")

step "Debian packages"
bash packaging/build-debs.sh build/deb
debs=(build/deb/packages/*.deb)
lintian --fail-on error "${debs[@]}"
# Nothing of an earlier run may stand in for what these packages install.
dpkg --purge "${packages[@]}" > /dev/null 2>&1 || true
dpkg -i "${debs[@]}" > "$work/dpkg.log" || { cat "$work/dpkg.log"; exit 1; }
dpkg-query -W "${packages[@]}"

step "installed command, manual pages, completion"
[ "$(command -v velmora)" = /usr/bin/velmora ]
velmora --version
man -w velmora velmora-personalise
MANWIDTH=80 man -P cat velmora 2>/dev/null | grep -q "check-enroll" || { echo "man velmora: no page"; exit 1; }
completions=$(bash -c 'source /usr/share/bash-completion/completions/velmora
  COMP_WORDS=(velmora puk-); COMP_CWORD=1; _velmora; echo "${COMPREPLY[*]}"')
[ "$completions" = "puk-compute puk-generate puk-encode" ] || { echo "completion: '$completions'"; exit 1; }
usage=$(velmora-personalise --help)
grep -q "^Usage: velmora-personalise" <<<"$usage" || { echo "velmora-personalise did not run"; exit 1; }
velmora-personalise --version

step "a card on SoftHSM2, personalised and read with the installed commands"
mkdir "$work/tokens"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n' \
  "$work" > "$work/softhsm2.conf"
export SOFTHSM2_CONF="$work/softhsm2.conf"
softhsm2-util --init-token --free --label card1 --so-pin 12345678 --pin 1234 > /dev/null
velmora-personalise personalise --module "$softhsm" --token card1 --so-pin-fd 3 \
  --issuer-key tests/token/data/issuer_key.der --certificate tests/token/data/holder_cert.der \
  3<<<"12345678" > "$work/card"
serial=$(awk '/^serial/ {print $2}' "$work/card")
printf 'backend-conf %s\n' "$SOFTHSM2_CONF" > "$work/reader.control"
export VELMORA_TEST_READER_CONTROL="$work/reader.control"
velmora card --module "$reader" info | tee "$work/info"
grep -q "$serial" "$work/info"

step "installed C++ host (the example of libvelmora-dev), through find_package and pkg-config"
example=/usr/share/doc/libvelmora-dev/examples/host
cmake -S "$example" -B "$work/host" -G Ninja > /dev/null
cmake --build "$work/host" > /dev/null
"$work/host/velmora-example-host" "$reader" | tee "$work/host.out"
grep -q "card $serial" "$work/host.out"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror "$example/main.cpp" $(pkg-config --cflags --libs velmora) -o "$work/pc-host"
"$work/pc-host" > /dev/null

step "installed Python package"
(cd "$work" && /usr/bin/python3 -c 'import velmora; assert velmora.library_path() == "libvelmora.so.1"
assert velmora.__file__ == "/usr/lib/python3/dist-packages/velmora/__init__.py", velmora.__file__')
(cd "$work" && env -u VELMORA_TEST_READER_CONTROL VELMORA_TEST_READER_MODULE="$reader" VELMORA_TEST_STRICT=1 \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests")

step "removal"
dpkg --purge "${packages[@]}" > /dev/null
for f in /usr/bin/velmora /usr/lib/python3/dist-packages/velmora /usr/share/man/man1/velmora.1.gz; do
  [ ! -e "$f" ] || { echo "left after removal: $f"; exit 1; }
done
echo "== package check passed"
