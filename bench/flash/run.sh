#!/usr/bin/env bash
# Wall time and peak memory of a full flash with verification through the
# program (kilnpress call flash_image), against the best hand-made pipeline
# doing the same work with the same kind of tools. Needs root (loop devices)
# and a built tree (bash scripts/setup.sh). Run by hand:
#   sudo bash bench/flash/run.sh [size-in-MiB] [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
size_mib=${1:-1024}
rounds=${2:-3}
build=${KILN_BUILD_DIR:-build}
[[ $(id -u) -eq 0 ]] || { echo "needs root for loop devices" >&2; exit 1; }
[[ -x $build/kilnpress ]] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }

work=$(mktemp -d /var/tmp/kiln-bench.XXXXXX)
loop=""
cleanup() {
  [[ -n "$loop" ]] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

file=Tovrin-Server-Intel-44-0.3.2-unattended.iso
cache="$work/home/Library/Caches/network.marrowick.kilnpress/images"
mkdir -p "$cache"
image="$cache/$file"
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$image"
bytes=$(stat -c %s "$image")
digest=$(sha256sum "$image" | cut -d' ' -f1)
printf '{"out_iso":"%s","out_sha256":"%s","version":"0.3.2"}' "$file" "$digest" > "$cache/build-record-bench.json"

# A fully allocated stick, so neither side pays for the backing file's first
# allocation.
dd if=/dev/zero of="$work/stick.img" bs=4M count=$((bytes / 4194304 + 16)) status=none
loop=$(losetup -f --show "$work/stick.img")
device="/dev/disk$(cat "/sys/block/$(basename "$loop")/diskseq")"

# Peak resident memory (VmHWM) of the named programs while a command runs.
peak_kib() {
  local pattern=$1 out=$2
  local peak=0
  while :; do
    for pid in $(pgrep -f "$pattern" || true); do
      hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      (( ${hwm:-0} > peak )) && peak=$hwm
    done
    echo "$peak" > "$out"
    sleep 0.05
  done
}

# Both sides start with nothing cached and a stick that does not hold the image.
fresh() {
  dd if=/dev/zero of="$loop" bs=4M count=16 conv=fsync status=none
  sync
  echo 3 > /proc/sys/vm/drop_caches
}

ours() {
  fresh
  peak_kib "$build/kilnpress call" "$work/rss-kiln" & local p1=$!
  peak_kib "kilnpress/authopen" "$work/rss-writer" & local p2=$!
  local start=$(date +%s.%N)
  HOME="$work/home" KILNPRESS_TEST_LOOP_DRIVES="$work/stick.img" \
    "$build/kilnpress" call flash_image "{\"imageId\":\"tovrin-zephra-intel\",\"device\":\"$device\"}" > "$work/events"
  local end=$(date +%s.%N)
  kill "$p1" "$p2"; wait "$p1" "$p2" 2>/dev/null || true
  tail -n1 "$work/events" | grep -q '"success":true' || { echo "flash failed:"; tail -n1 "$work/events"; exit 1; }
  echo "$end - $start" | bc
}

baseline() {
  fresh
  local start=$(date +%s.%N)
  cat "$image" | tee >(sha256sum > "$work/src.sha") | dd of="$loop" bs=4M conv=fsync status=none
  dd if="$loop" bs=4M status=none | head -c "$bytes" | sha256sum > "$work/read.sha"
  local end=$(date +%s.%N)
  [[ $(cut -d' ' -f1 "$work/read.sha") == "$digest" ]] || { echo "baseline read-back differs"; exit 1; }
  echo "$end - $start" | bc
}

best_ours=""; best_base=""; peak_kiln=0; peak_writer=0
for ((i = 1; i <= rounds; i++)); do
  b=$(baseline); o=$(ours)
  printf 'round %d: baseline %.2f s, kilnpress %.2f s\n' "$i" "$b" "$o"
  [[ -z "$best_base" ]] || (( $(echo "$b < $best_base" | bc) )) && best_base=$b
  [[ -z "$best_ours" ]] || (( $(echo "$o < $best_ours" | bc) )) && best_ours=$o
  (( $(cat "$work/rss-kiln") > peak_kiln )) && peak_kiln=$(cat "$work/rss-kiln")
  (( $(cat "$work/rss-writer") > peak_writer )) && peak_writer=$(cat "$work/rss-writer")
done
printf 'image %d MiB on %s (%s)\n' "$size_mib" "$device" "$loop"
printf 'best baseline  %.2f s\nbest kilnpress %.2f s\nratio          %.3f (goal <= 1.10)\n' \
  "$best_base" "$best_ours" "$(echo "$best_ours / $best_base" | bc -l)"
printf 'peak RSS: kilnpress %d KiB, stand-in writer %d KiB (goal < 65536 KiB each)\n' "$peak_kiln" "$peak_writer"
