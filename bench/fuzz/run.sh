#!/usr/bin/env bash
# Runs every fuzz target (fuzz/) for the given number of seconds each
# (default 600) and prints, per target, its executions, coverage (libFuzzer's
# cov and ft) and the crashes, timeouts and out-of-memory stops it found.
# Fork mode keeps a target going after a crash, so one run counts them all.
# The corpus grows in build-fuzz/fuzz-bench/<target>/corpus from run to run;
# crashing inputs are kept in build-fuzz/fuzz-bench/<target>/crashes/.
#   bench/fuzz/run.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
bash scripts/build-fuzz.sh

export ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1
# The targets' scratch folders, in memory where possible (a target writes a
# 64 MiB composite per run), removed at the end even after a crash.
scratch=$(mktemp -d -p "$([[ -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")" kiln-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
printf '%-18s %12s %8s %8s %8s %9s %6s\n' target execs cov ft crashes timeouts ooms
total_crashes=0
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  out=build-fuzz/fuzz-bench/$target
  mkdir -p "$out/corpus" "$out/crashes"
  # A run starved for seconds under `nice` on a busy machine is no hang; a
  # minute without an answer is.
  build-fuzz/fuzz/fuzz_"$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=60 \
    -rss_limit_mb=2048 -max_total_time="$seconds" -artifact_prefix="$out/crashes/" "$out/corpus" "$seeds" \
    >"$out/log" 2>&1 || true
  # The last status line: "#N: cov: C ft: F corp: … oom/timeout/crash: O/T/X time: …".
  status=$(grep -E '^#[0-9]+: cov:' "$out/log" | tail -n 1 || true)
  read -r execs cov ft ooms timeouts crashes < <(
    sed -E 's|^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+) .* oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+) .*|\1 \2 \3 \4 \5 \6|' \
      <<<"${status:-#0: cov: 0 ft: 0 oom/timeout/crash: 0/0/0 time: 0}")
  printf '%-18s %12s %8s %8s %8s %9s %6s\n' "$target" "$execs" "$cov" "$ft" "$crashes" "$timeouts" "$ooms"
  total_crashes=$((total_crashes + crashes + timeouts + ooms))
done
echo "crashing inputs, if any: build-fuzz/fuzz-bench/*/crashes/"
((total_crashes == 0))
