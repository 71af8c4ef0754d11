#!/usr/bin/env bash
# Builds the tests that draw from shared state in several threads at once
# with ThreadSanitizer, in build/tsan, and runs them. Any report fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# target name -> test program below build/tsan
tests=(
  rng_global_rg_test:tests/rng/rng_global_rg_test
)

targets=()
for t in "${tests[@]}"; do targets+=("${t%%:*}"); done

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON -DVELMORA_TSAN=ON
cmake --build build/tsan -j2 --target "${targets[@]}"

# Kernels with many bits of mmap randomisation break the sanitizer's fixed
# memory layout; run without address-space randomisation where that works.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
for t in "${tests[@]}"; do
  echo "== ThreadSanitizer: ${t%%:*}"
  "${run[@]}" "build/tsan/${t#*:}"
done
