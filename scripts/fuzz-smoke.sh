#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and gives each a short bounded run
# (FUZZ_SECONDS, default 30) on a copy of its seed corpus. Exits non-zero
# when a fuzzer finds a crash, a sanitizer report, a leak or a slow input;
# the input that did it is kept under build/fuzz/artifacts/. Longer runs:
# scripts/fuzz-campaign.sh and docs/fuzzing.md.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
targets=(base64 asn1 request certificate invoke token base64_openssl rsa_verify bignum ecdsa_verify
         rsa_pss_verify)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  # Work on a copy: the committed seeds are never written to.
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$target"/* "$corpus"/
  echo "-- fuzz_$target for ${seconds}s"
  "$build/fuzz/fuzz_$target" "$corpus" \
    -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$build/fuzz_$target.log" || {
      tail -n 60 "$build/fuzz_$target.log"
      echo "fuzz_$target failed; reproducer in $artifacts/" >&2
      exit 1
    }
  grep -E "^stat::peak_rss_mb" "$build/fuzz_$target.log" || true
  grep -E 'Done [0-9]+ runs' "$build/fuzz_$target.log" || true
done
echo "fuzz smoke runs passed"
