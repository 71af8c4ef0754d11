#!/usr/bin/env bash
# Builds and tests the Windows build under Wine: installs what is missing,
# cross-builds the tree into build/win64 (velmora.dll, velmora.exe, the test
# programs), builds SoftHSM2 for Windows once (kept in
# build/softhsm2-win64), prepares a Wine prefix, then runs
# - the cross-built test programs (ctest in build/win64, under Wine),
# - the VBScript and JScript suites (tests/windows/run-scripts.sh),
# - the PukAdmin suite against the Windows SoftHSM2 with cards prepared and
#   checked on the Linux side (tests/windows/run-puk-admin.sh),
# - velmora.exe register and unregister against the DLL beside it,
# - the Windows package (scripts/windows/package.sh): the zip and its files.
# Ends with one "N passed, M failed" line (test programs, script cases and
# steps that could not run all count) and exits non-zero on any failure.
#
#   scripts/test-windows.sh
#
# Environment: VELMORA_LINUX_BUILD (default build/ci), the Linux build whose
# velmora-personalise prepares the cards, configured here when missing;
# VELMORA_SOFTHSM2_WIN64 (default build/softhsm2-win64), where SoftHSM2 for
# Windows is built or found.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
start=$SECONDS
phase() { echo "== windows: $* (at $((SECONDS - start)) s)"; }

passed=0
failed=0
finish() {
  wineserver -w 2> /dev/null || true
  phase "done"
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && exit 0
  exit 1
}
# A step that could not run counts as one failure; a failed setup ends the
# run (nothing after it could run).
fatal() {
  echo "FAIL: $*"
  failed=$((failed + 1))
  finish
}
# Adds the counts of a suite's last "N passed, M failed" line; a suite
# without one counts as one failure.
count_suite() {
  local name=$1 log=$2 line
  line=$(tr -d '\r' < "$log" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -n1)
  if [ -z "$line" ]; then
    echo "FAIL: $name ended without its count line"
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + $(cut -d' ' -f1 <<< "$line")))
  failed=$((failed + $(cut -d' ' -f3 <<< "$line")))
}

phase "packages"
bash scripts/install-deps.sh || fatal "installing the packages"
bash scripts/install-deps.sh --windows || fatal "installing the Windows packages"

linux_build=$(realpath -m "${VELMORA_LINUX_BUILD:-build/ci}")
softhsm_out=$(realpath -m "${VELMORA_SOFTHSM2_WIN64:-build/softhsm2-win64}")
win_build=build/win64
export WINEPREFIX=$root/$win_build/wine-prefix WINEDEBUG=-all
launcher=()
if command -v ccache > /dev/null; then
  export CCACHE_NOHASHDIR=true CCACHE_BASEDIR=$root
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

phase "Linux tools for the cards ($linux_build)"
if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON \
    "${launcher[@]}" > /dev/null || fatal "configuring $linux_build"
fi
cmake --build "$linux_build" -j2 --target velmora-personalise || fatal "building velmora-personalise"
personalise=$(find "$linux_build" -type f -name velmora-personalise -perm -u+x | head -n1)
[ -n "$personalise" ] || fatal "no velmora-personalise in $linux_build"

phase "SoftHSM2 for Windows ($softhsm_out)"
bash scripts/windows/build-softhsm2.sh "$softhsm_out" || fatal "building SoftHSM2 for Windows"

phase "Wine prefix"
bash scripts/windows/wine-prefix.sh "$WINEPREFIX" || fatal "initialising the Wine prefix"

# A build that stops counts as one failure; what it built still runs, so
# that one run shows as much as it can.
phase "Windows build ($win_build)"
# The test programs that load the test card-reader module get SoftHSM2 as its backend.
if ! bash scripts/windows/build.sh "$win_build" \
  -DVELMORA_TEST_SOFTHSM2_DLL="$softhsm_out/bin/libsofthsm2.dll"; then
  echo "FAIL: the Windows build"
  failed=$((failed + 1))
  # What the suites need, in case the build stopped before it.
  cmake --build "$win_build" -j2 --target velmora velmora_test_reader
fi
dll=$(find "$root/$win_build" -name velmora.dll -not -path '*/wine-prefix/*' | head -n1)
[ -n "$dll" ] || fatal "the Windows build made no velmora.dll"

logs=$root/$win_build/test-logs
mkdir -p "$logs"

phase "test programs under Wine"
ctest --test-dir "$win_build" -j2 --timeout 600 --output-on-failure 2>&1 | tee "$logs/ctest.log"
summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/ctest.log" | tail -n1)
if [ -n "$summary" ]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<< "$summary")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<< "$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
else
  echo "FAIL: ctest printed no summary"
  failed=$((failed + 1))
fi

phase "VBScript and JScript suites"
bash tests/windows/run-scripts.sh "$dll" "$WINEPREFIX" 2>&1 | tee "$logs/scripts.log"
count_suite "the script suites" "$logs/scripts.log"

phase "PukAdmin suite"
reader=$(find "$root/$win_build" -name '*velmora_test_reader.dll' | head -n1)
if [ -n "$reader" ]; then
  bash tests/windows/run-puk-admin.sh "$dll" "$WINEPREFIX" "$reader" \
    "$softhsm_out/bin/libsofthsm2.dll" "$personalise" 2>&1 | tee "$logs/puk-admin.log"
else
  echo "the Windows build made no test card-reader module" | tee "$logs/puk-admin.log"
fi
count_suite "the PukAdmin suite" "$logs/puk-admin.log"

# velmora.exe register / unregister act on velmora.dll beside the command:
# the class's server is that DLL afterwards, and nothing is left after
# unregistering; without the DLL beside it, register fails.
command_registration_ok() {
  local dir=$root/$win_build/command-registration key server
  key='HKCR\CLSID\{921AD396-D654-485C-956F-AA82EB97E43B}'
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  cp "$(find "$root/$win_build/tools" -name velmora.exe | head -n1)" "$dir/" || return 1
  if (cd "$dir" && wine velmora.exe register > /dev/null 2>&1); then
    echo "register succeeded without velmora.dll"
    return 1
  fi
  cp "$dll" "$dir/" || return 1
  (cd "$dir" && wine velmora.exe register) || return 1
  server=$(wine reg query "$key\\InprocServer32" 2> /dev/null | tr -d '\r' | grep -i 'REG_SZ')
  grep -qi 'command-registration\\velmora.dll' <<< "$server" \
    || { echo "the class's server is not the DLL beside the command: $server"; return 1; }
  (cd "$dir" && wine velmora.exe unregister) || return 1
  if wine reg query "$key" > /dev/null 2>&1; then
    echo "the class is still registered after unregister"
    return 1
  fi
}

phase "velmora.exe register and unregister"
if command_registration_ok; then
  passed=$((passed + 1))
else
  echo "FAIL: velmora.exe register and unregister"
  failed=$((failed + 1))
fi

# The zip of scripts/windows/package.sh holds the four files it promises.
package_ok() {
  local zip listing f
  zip=$(bash scripts/windows/package.sh "$win_build") || return 1
  listing=$(python3 -m zipfile -l "$zip") || return 1
  for f in velmora.dll velmora.tlb velmora.exe README-windows.md; do
    grep -q "$f" <<< "$listing" || { echo "the package lacks $f"; return 1; }
  done
  echo "package: $zip"
}

phase "Windows package"
if package_ok; then
  passed=$((passed + 1))
else
  echo "FAIL: the Windows package"
  failed=$((failed + 1))
fi

finish
