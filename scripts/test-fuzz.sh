#!/usr/bin/env bash
# The short fuzz pass of CI: builds the libFuzzer targets (fuzz/) in
# build-fuzz/, then runs each from its seed corpus for 20000 executions or 15
# seconds, whichever comes first. A crash fails the run and leaves its input
# in the log, base64 and hex.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-fuzz.sh
dir=build-fuzz

export ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1
# In memory where possible: a target writes a 64 MiB composite per run.
work=$(mktemp -d -p "$([[ -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")" kiln-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
export TMPDIR=$work/tmp

failed=()
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  mkdir -p "$work/$target/corpus" "$work/$target/crashes"
  if ! "$dir/fuzz/fuzz_$target" -runs=20000 -max_total_time=15 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$target/crashes/" "$work/$target/corpus" "$seeds" >"$work/$target/log" 2>&1; then
    failed+=("$target")
    grep -E -A 30 'property broken|ERROR: |runtime error|SUMMARY' "$work/$target/log" | head -n 60 || true
    for input in "$work/$target/crashes"/*; do
      [[ -f $input ]] || continue
      echo "fuzz_$target: crashing input $(basename "$input") ($(stat -c %s "$input") bytes), base64:"
      base64 -w 0 "$input"
      echo
      od -A x -t x1z -v "$input" | head -n 64 || true
    done
  fi
  echo "fuzz_$target: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second' "$work/$target/log" || echo 'stopped')"
done

if ((${#failed[@]})); then
  echo "fuzz targets that crashed: ${failed[*]}" >&2
  exit 1
fi
