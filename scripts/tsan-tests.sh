#!/usr/bin/env bash
# Builds the tests that exercise shared state across threads with
# ThreadSanitizer and runs them: the process random generator, the PKCS#11
# module registry and the module lock around token logins. Any report fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=(
  rng_global_rg_test:tests/rng/rng_global_rg_test
  token_concurrency_test:tests/token/token_concurrency_test
  token_pkcs11_library_list_test:tests/token/token_pkcs11_library_list_test
)

targets=()
for t in "${tests[@]}"; do targets+=("${t%%:*}"); done

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_NOHASHDIR=true CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON \
  -DVELMORA_TSAN=ON "${launcher[@]}"
cmake --build build/tsan -j2 --target "${targets[@]}"

# TSan's shadow memory needs a fixed address-space layout where it can get one.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
for t in "${tests[@]}"; do
  echo "== ThreadSanitizer: ${t%%:*}"
  (cd "build/tsan/$(dirname "${t#*:}")" && "${run[@]}" "./$(basename "${t#*:}")")
done
