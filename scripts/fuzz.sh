#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a
# seed corpus written by make_fuzz_seeds. Fails when a target crashes, leaks,
# runs out of memory or time on an input (the input is kept as an artifact
# next to the build), or does not run at all. Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${VELMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
seeds="$build/seeds"
rm -rf "$seeds" && "$build/fuzz/make_fuzz_seeds" "$seeds"
failed=0
for target in header_fuzzer decode_fuzzer; do
  work="$build/corpus-$target"
  log="$build/$target.log"
  rm -rf "$work" "$build/$target-"* && mkdir -p "$work"
  echo "== $target: ${seconds}s"
  # Large inputs only slow the run without finding more; hostile sizes are covered by unit tests.
  status=0
  "$build/fuzz/$target" "$work" "$seeds" -max_total_time="$seconds" -max_len=65536 \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$build/$target-" \
    >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY)' "$log" || true
  artifacts=$(find "$build" -maxdepth 1 -name "$target-*" -type f)
  if [ "$status" -ne 0 ] || [ -n "$artifacts" ]; then
    echo "$target failed (exit status $status); log: $log"
    [ -z "$artifacts" ] || echo "failing input: $artifacts"
    tail -n 40 "$log"
    failed=1
  fi
done
exit "$failed"
