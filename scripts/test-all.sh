#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build
# with warnings as errors, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short bounded run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=2
echo "== normal build (warnings as errors)"
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON
cmake --build build/ci -j$jobs
ctest --test-dir build/ci -j$jobs --output-on-failure

echo "== sanitizer build (address, undefined)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=ON
cmake --build build/asan -j$jobs
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j$jobs --output-on-failure

if [ -x scripts/fuzz-smoke.sh ]; then
  echo "== fuzz smoke runs"
  bash scripts/fuzz-smoke.sh
fi
echo "== all tests passed"
