#!/usr/bin/env bash
# Installs what is missing, checks that the C++ files are formatted, then
# builds and runs every test: a normal build
# with GCC and warnings as errors, the same tests built with clang (warnings
# as errors too) under AddressSanitizer and UndefinedBehaviorSanitizer, the
# concurrency tests under ThreadSanitizer, the example host built against an
# installed copy, a short bounded run of every fuzzer, and the Windows build
# under Wine (scripts/test-windows.sh). Two full builds, one per compiler,
# keep both compilers clean without a third.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=2
start=$SECONDS
phase() { echo "== $* (at $((SECONDS - start)) s)"; }

# ccache, when present, makes a repeated run cheap; it is not required.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_NOHASHDIR=true CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# A hung test fails instead of eating the whole run.
test_timeout=600

# First and cheap: a file that differs from .clang-format fails the run
# before any build.
phase "format check"
bash scripts/check-format.sh

phase "normal build (warnings as errors)"
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON "${launcher[@]}"
cmake --build build/ci -j$jobs
ctest --test-dir build/ci -j$jobs --timeout $test_timeout --output-on-failure

phase "installed example host"
bash scripts/example-install-check.sh build/ci

phase "Debian packages and the Python package"
bash scripts/package-check.sh build/ci

# Cross-built with MinGW-w64, run under Wine; its cards are prepared with
# build/ci's velmora-personalise.
phase "Windows build under Wine"
VELMORA_LINUX_BUILD=build/ci bash scripts/test-windows.sh

# The sanitizer build uses the other compiler (clang unless SANITIZE_CC and
# SANITIZE_CXX name another).
sanitize_cc=${SANITIZE_CC:-clang}
sanitize_cxx=${SANITIZE_CXX:-clang++}
asan_dir=build/asan-$(basename "$sanitize_cc")
phase "sanitizer build with $sanitize_cxx (address, undefined; warnings as errors)"
# -O1 keeps the sanitized tests fast without losing useful stack traces.
CC=$sanitize_cc CXX=$sanitize_cxx \
cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=ON "${launcher[@]}"
cmake --build "$asan_dir" -j$jobs
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$asan_dir" -j$jobs --timeout $test_timeout --output-on-failure

phase "thread sanitizer"
bash scripts/tsan-tests.sh

phase "fuzz smoke runs"
bash scripts/fuzz-smoke.sh
phase "benchmark build and a short run (no timing checked)"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON "${launcher[@]}"
cmake --build build/bench -j$jobs --target velmora_bench
bench_out=$(build/bench/bench/velmora_bench --benchmark_filter='/(64|1024)(/|$)' --benchmark_min_time=0.01 2>&1)
if grep -q "ERROR OCCURRED" <<<"$bench_out"; then echo "$bench_out"; exit 1; fi

phase "all tests passed"
