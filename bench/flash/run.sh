#!/usr/bin/env bash
# Wall time and peak memory of a verified flash through the program
# (kilnpress call flash_image) against two yardsticks on the same loop stick
# and the same random image:
#   a  the overlapped hand pipeline: cat | tee >(sha256sum) | dd, then a
#      buffered read-back into sha256sum;
#   b  the device's limit for the safe sequence: one openssl dgst pass over
#      the image, dd conv=fsync onto the stick, dd iflag=direct of the stick
#      into openssl dgst;
#   c  kilnpress, with its check, write and verify phases taken from the
#      times its events arrive.
# Every side starts with the page cache dropped and a stick that does not
# hold the image; the sides run in turn each round and the ratios are taken
# round by round, so a machine that drifts moves both sides alike.
# Needs root (loop devices) and a built tree (bash scripts/setup.sh):
#   sudo bash bench/flash/run.sh [size-in-MiB] [rounds]
# KILN_BUILD_DIR names another build folder (default build).
#   sudo bash bench/flash/run.sh side a|b|c WORK
# times one side once on a folder made by a full run with KILN_BENCH_KEEP=1,
# for an outside timer.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${KILN_BUILD_DIR:-build}
[[ $(id -u) -eq 0 ]] || { echo "needs root for loop devices" >&2; exit 1; }
[[ -x $build/kilnpress ]] || { echo "build first: bash scripts/setup.sh (or set KILN_BUILD_DIR)" >&2; exit 1; }
command -v openssl >/dev/null || { echo "needs openssl (apt-get install openssl)" >&2; exit 1; }

file=Tovrin-Server-Intel-44-0.3.2-unattended.iso

# The image in the program's cache with its build record, and a fully
# allocated stick, so no side pays for the backing file's first allocation.
prepare() {
  local size_mib=$1
  cache="$work/home/Library/Caches/network.marrowick.kilnpress/images"
  mkdir -p "$cache"
  image="$cache/$file"
  head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$image"
  bytes=$(stat -c %s "$image")
  digest=$(openssl dgst -sha256 -r "$image" | cut -d' ' -f1)
  echo "$digest" > "$work/digest"
  printf '{"out_iso":"%s","out_sha256":"%s","version":"0.3.2"}' "$file" "$digest" > "$cache/build-record-bench.json"
  dd if=/dev/zero of="$work/stick.img" bs=4M count=$((bytes / 4194304 + 16)) status=none
}

attach() {
  loop=$(losetup -f --show "$work/stick.img")
  device="/dev/disk$(cat "/sys/block/$(basename "$loop")/diskseq")"
}

load() {
  cache="$work/home/Library/Caches/network.marrowick.kilnpress/images"
  image="$cache/$file"
  bytes=$(stat -c %s "$image")
  digest=$(cat "$work/digest")
}

now() { echo "$EPOCHREALTIME"; }
elapsed() { echo "$2 - $1" | bc; }

# Nothing cached, and the stick's start no longer holds the image.
fresh() {
  dd if=/dev/zero of="$loop" bs=4M count=16 conv=fsync status=none
  sync
  echo 3 > /proc/sys/vm/drop_caches
}

# Peak resident memory (VmHWM, KiB) of every process of a session, by
# program name, into "$1" as "name kib" lines.
watch_peaks() {
  local sid=$1 out=$2
  declare -A peak=()
  while kill -0 "$sid" 2>/dev/null; do
    for pid in $(pgrep -s "$sid" || true); do
      local name hwm
      name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
      hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null) || continue
      (( ${hwm:-0} > ${peak[$name]:-0} )) && peak[$name]=$hwm
    done
    : > "$out.new"
    for name in "${!peak[@]}"; do echo "$name ${peak[$name]}" >> "$out.new"; done
    mv "$out.new" "$out"
    sleep 0.02
  done
}

side_a() {
  cat "$image" | tee >(sha256sum > "$work/a-src.sha") | dd of="$loop" bs=4M conv=fsync status=none
  dd if="$loop" bs=4M status=none | head -c "$bytes" | sha256sum > "$work/a-read.sha"
  [[ $(cut -d' ' -f1 "$work/a-read.sha") == "$digest" ]] || { echo "a: read-back differs" >&2; exit 1; }
}

side_b() {
  local check read
  check=$(openssl dgst -sha256 -r "$image" | cut -d' ' -f1)
  [[ $check == "$digest" ]] || { echo "b: image digest differs" >&2; exit 1; }
  dd if="$image" of="$loop" bs=4M conv=fsync status=none
  read=$(dd if="$loop" bs=4M iflag=direct,count_bytes count="$bytes" status=none | openssl dgst -sha256 -r | cut -d' ' -f1)
  [[ $read == "$digest" ]] || { echo "b: read-back differs" >&2; exit 1; }
}

# Each event line with the time it arrived; the phases from those times.
side_c() {
  local start
  start=$(now)
  HOME="$work/home" KILNPRESS_TEST_LOOP_DRIVES="$work/stick.img" \
    setsid "$build/kilnpress" call flash_image "{\"imageId\":\"tovrin-zephra-intel\",\"device\":\"$device\"}" |
    while IFS= read -r line; do printf '%s %s\n' "$(now)" "$line"; done > "$work/events"
  local end
  end=$(now)
  grep '"event":"flash-done"' "$work/events" | grep -q '"success":true' ||
    { echo "c: flash failed:" >&2; tail -n2 "$work/events" >&2; exit 1; }
  local write verify
  write=$(grep -m1 '"phase":"write"' "$work/events" | cut -d' ' -f1)
  verify=$(grep -m1 '"phase":"verify"' "$work/events" | cut -d' ' -f1)
  echo "$(elapsed "$start" "$end") $(elapsed "$start" "$write") $(elapsed "$write" "$verify") $(elapsed "$verify" "$end")"
}

timed() {
  local start
  start=$(now)
  "$@"
  elapsed "$start" "$(now)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if [[ ${1:-} == side ]]; then
  which=${2:?side a, b or c} work=${3:?the kept work folder}
  load
  attach
  trap 'losetup -d "$loop"' EXIT
  fresh
  case $which in
    a) side_a ;;
    b) side_b ;;
    c) side_c > /dev/null ;;
    *) echo "side a, b or c" >&2; exit 2 ;;
  esac
  exit 0
fi

size_mib=${1:-1024}
rounds=${2:-3}
work=$(mktemp -d /var/tmp/kiln-bench.XXXXXX)
loop=""
cleanup() {
  [[ -n "$loop" ]] && losetup -d "$loop" 2>/dev/null || true
  if [[ -n ${KILN_BENCH_KEEP:-} ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
prepare "$size_mib"
attach

declare -A rss=()
results="$work/rounds"
: > "$results"
for ((i = 1; i <= rounds; i++)); do
  fresh; a=$(timed side_a)
  fresh; b=$(timed side_b)
  fresh
  side_c > "$work/c" &
  cpid=$!
  # The flash runs in a session of its own (setsid); follow its processes.
  sleep 0.05
  sid=$(pgrep -n -f "$build/kilnpress call flash_image" || true)
  [[ -n $sid ]] && watch_peaks "$sid" "$work/peaks" &
  wpid=$!
  wait "$cpid"
  wait "$wpid" 2>/dev/null || true
  read -r c check write verify < "$work/c"
  while read -r name kib; do
    (( kib > ${rss[$name]:-0} )) && rss[$name]=$kib
  done < <(cat "$work/peaks" 2>/dev/null || true)
  printf 'round %d: a %.2f s  b %.2f s  c %.2f s (check %.2f, write %.2f, verify %.2f)  c/a %.3f  c/b %.3f\n' \
    "$i" "$a" "$b" "$c" "$check" "$write" "$verify" "$(echo "$c / $a" | bc -l)" "$(echo "$c / $b" | bc -l)"
  echo "$a $b $c $check $write $verify $(echo "$c / $a" | bc -l) $(echo "$c / $b" | bc -l)" >> "$results"
done

column() { awk -v k="$1" '{ print $k }' "$results" | median; }
printf '\nimage %d MiB on %s (%s), %d rounds, medians:\n' "$size_mib" "$device" "$loop" "$rounds"
printf '  a hand pipeline      %.2f s\n' "$(column 1)"
printf '  b device limit       %.2f s\n' "$(column 2)"
printf '  c kilnpress          %.2f s  (check %.2f, write %.2f, verify %.2f)\n' \
  "$(column 3)" "$(column 4)" "$(column 5)" "$(column 6)"
printf '  c/a %.3f (goal <= 0.60)   c/b %.3f (goal <= 1.15)\n' "$(column 7)" "$(column 8)"
printf 'peak RSS (goal < 65536 KiB each process):'
for name in "${!rss[@]}"; do printf ' %s %d KiB,' "$name" "${rss[$name]}"; done | sed 's/,$//'
echo
