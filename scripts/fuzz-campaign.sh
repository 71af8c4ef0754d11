#!/usr/bin/env bash
# Runs the libFuzzer targets longer than CI does and prints what each run did,
# as rows for the campaign table of docs/fuzzing.md.
#
#   scripts/fuzz-campaign.sh [target...]      (default: every target)
#
# FUZZ_SECONDS  processor seconds per target (default 600, ten CPU-minutes).
#               libFuzzer limits a run by wall-clock time, which on a busy
#               machine buys much less processor time; the script runs the
#               target again on its grown corpus until the user and system
#               time of its runs adds up to FUZZ_SECONDS
# FUZZ_JOBS     targets run at the same time (default 1)
# FUZZ_OUT      where corpora, logs and crash inputs go (default
#               build/fuzz/campaign); a target's corpus there starts from the
#               committed seeds and keeps growing from one campaign to the next
#
# A run stops at its first crash, sanitizer report, leak, timeout or
# out-of-memory; the input is kept in FUZZ_OUT/<target>/artifacts/. The script
# exits non-zero when any run found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-600}
jobs=${FUZZ_JOBS:-1}
out=${FUZZ_OUT:-build/fuzz/campaign}
build=build/fuzz
all=(base64 asn1 request certificate invoke token base64_openssl rsa_verify bignum ecdsa_verify
     rsa_pss_verify)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all[@]}"); fi
for target in "${targets[@]}"; do
  [ -d "fuzz/corpus/$target" ] || { echo "unknown target: $target (known: ${all[*]})" >&2; exit 2; }
done

# The code under test: the commit, marked when sources differ from it.
commit=$(git rev-parse --short HEAD)
[ -z "$(git status --porcelain -- src include fuzz)" ] || commit="$commit+changes"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

run() {
  local target=$1 dir="$out/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -n fuzz/corpus/"$target"/* "$dir/corpus"/ 2>/dev/null || true
  local status=0 used=0 part=0 TIMEFORMAT='%3U %3S'
  : >"$dir/log"
  while [ "$status" = 0 ] && [ "$used" -lt "$seconds" ]; do
    part=$((part + 1))
    { time "$build/fuzz/fuzz_$target" "$dir/corpus" \
        -max_total_time="$((seconds - used))" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$dir/artifacts/" -print_final_stats=1 >"$dir/log.$part" 2>&1 || status=$?; } 2>"$dir/cpu.$part"
    cat "$dir/log.$part" >>"$dir/log"
    used=$(cat "$dir"/cpu.* | awk '{ n += $1 + $2 } END { printf "%d", n }')
  done
  cat "$dir"/cpu.* | awk '{ u += $1; s += $2 } END { printf "%.3f %.3f\n", u, s }' >"$dir/cpu"
  rm -f "$dir"/cpu.* "$dir"/log.*
  echo "$status" >"$dir/status"
}

# Up to $jobs runs at a time.
running=0
for target in "${targets[@]}"; do
  echo "-- fuzz_$target for ${seconds}s"
  run "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '\n| target | commit | CPU-minutes | executions | exec/s | coverage (cov/ft) | corpus (files/bytes) | crashes |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for target in "${targets[@]}"; do
  dir="$out/$target"
  log="$dir/log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ n += $1 } END { print n + 0 }')
  speed=$(awk -v r="$runs" '{ t = $1 + $2 } END { printf "%d", (t > 0 ? r / t : 0) }' "$dir/cpu")
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  files=$(find "$dir/corpus" -type f | wc -l)
  bytes=$(find "$dir/corpus" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
  crashes=$(find "$dir/artifacts" -type f | wc -l)
  status=$(cat "$dir/status")
  [ "$status" = 0 ] || failed=1
  note=$crashes
  [ "$crashes" = 0 ] || note="$crashes ($(find "$dir/artifacts" -type f -printf '%f ' | head -c 200))"
  minutes=$(awk '{ printf "%.1f", ($1 + $2) / 60 }' "$dir/cpu")
  printf '| %s | %s | %s | %s | %s | %s/%s | %s/%s | %s |\n' \
    "$target" "$commit" "$minutes" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$files" "$bytes" "$note"
done
printf '\nLogs, corpora and crash inputs: %s/<target>/\n' "$out"
exit "$failed"
