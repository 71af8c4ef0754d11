#!/usr/bin/env bash
# Builds the token tests in which several threads reach one PKCS#11 module
# (two objects on two threads, threads attaching at once) with
# ThreadSanitizer, in build/token-tsan, and runs them on SoftHSM2 behind the
# test card-reader module. Any report fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# target name -> test program below build/token-tsan
tests=(
  token_concurrency_test:tests/token/token_concurrency_test
  token_pkcs11_library_list_test:tests/token/token_pkcs11_library_list_test
)

targets=()
for t in "${tests[@]}"; do targets+=("${t%%:*}"); done

cmake -S . -B build/token-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON \
  -DVELMORA_TSAN=ON
cmake --build build/token-tsan -j2 --target "${targets[@]}"

# Kernels with many bits of mmap randomisation break the sanitizer's fixed
# memory layout; run without address-space randomisation where that works.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
for t in "${tests[@]}"; do
  echo "== ThreadSanitizer: ${t%%:*}"
  (cd "build/token-tsan/$(dirname "${t#*:}")" && "${run[@]}" "./$(basename "${t#*:}")")
done
