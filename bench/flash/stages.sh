#!/usr/bin/env bash
# Each stage of the write and read-back pipelines on its own, and the
# choices tried for them, on the image and stick of a kept flash benchmark:
#   sudo KILN_BENCH_KEEP=1 bash bench/flash/run.sh 1024 1   # prints "kept WORK"
#   sudo bash bench/flash/stages.sh WORK [rounds]
# Every line starts with the page cache dropped; wall and CPU seconds
# (user + system of every process of the line) are medians over the rounds.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=${1:?the work folder a kept run.sh printed}
rounds=${2:-3}
build=${KILN_BUILD_DIR:-build}
[[ $(id -u) -eq 0 ]] || { echo "needs root for loop devices" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
image=$(echo "$work"/home/Library/Caches/network.marrowick.kilnpress/images/*.iso)
bytes=$(stat -c %s "$image")
loop=$(losetup -f --show "$work/stick.img")
trap 'losetup -d "$loop"' EXIT
disk="/dev/disk$(cat "/sys/block/$(basename "$loop")/diskseq")"
raw="/dev/rdisk${disk#/dev/disk}"
export KILNPRESS_TEST_LOOP_DRIVES="$work/stick.img"

q() { printf '%q' "$1"; }
authopen=$(q "$build/libexec/kilnpress/authopen")
shasum=$(q "$build/libexec/kilnpress/shasum")
head=$(q "$build/libexec/kilnpress/head")
img=$(q "$image")
meter="pv -n -s $bytes 2>/dev/null"
reader="$authopen --expected-bytes $bytes $raw"
direct_dd="dd if=$loop bs=4M iflag=direct,count_bytes count=$bytes status=none"

declare -a labels=(
  "source: cat image"
  "source: pv -n image"
  "hash: Perl shasum -a 256 image"
  "hash: our shasum -a 256 image"
  "hash: openssl dgst -sha256 image"
  "write: pv | our authopen -w (direct, 2 MiB, threaded)"
  "write: dd bs=4M conv=fsync"
  "write: dd bs=4M oflag=direct"
  "read: our authopen (direct) | cat"
  "read: dd iflag=direct | cat"
  "read: dd (buffered) | cat"
  "read: authopen | GNU head -c | cat"
  "read: authopen | our head -c | cat"
  "read: authopen | our head -c | pv | cat"
  "read-back: authopen | GNU head | pv | Perl shasum"
  "read-back: authopen | GNU head | pv | our shasum"
  "read-back: authopen | our head | pv | our shasum"
  "read-back: dd iflag=direct | openssl dgst"
)
declare -a commands=(
  "cat $img > /dev/null"
  "pv -n $img 2>/dev/null > /dev/null"
  "/usr/bin/shasum -a 256 $img > /dev/null"
  "$shasum -a 256 $img > /dev/null"
  "openssl dgst -sha256 $img > /dev/null"
  "$meter $img | $authopen -w --expected-bytes $bytes $disk"
  "dd if=$img of=$loop bs=4M conv=fsync status=none"
  "dd if=$img of=$loop bs=4M oflag=direct conv=fsync status=none"
  "$reader | cat > /dev/null"
  "$direct_dd | cat > /dev/null"
  "dd if=$loop bs=4M iflag=count_bytes count=$bytes status=none | cat > /dev/null"
  "$reader | head -c $bytes | cat > /dev/null"
  "$reader | $head -c $bytes | cat > /dev/null"
  "$reader | $head -c $bytes | $meter | cat > /dev/null"
  "$reader | head -c $bytes | $meter | /usr/bin/shasum -a 256 > /dev/null"
  "$reader | head -c $bytes | $meter | $shasum -a 256 > /dev/null"
  "$reader | $head -c $bytes | $meter | $shasum -a 256 > /dev/null"
  "$direct_dd | openssl dgst -sha256 > /dev/null"
)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
results="$(mktemp)"
for ((r = 1; r <= rounds; r++)); do
  for i in "${!commands[@]}"; do
    sync
    echo 3 > /proc/sys/vm/drop_caches
    /usr/bin/time -f "$i %e %U %S" bash -c "set -o pipefail; ${commands[$i]}" 2>> "$results"
  done
done
printf '%-52s %8s %8s\n' "stage ($bytes bytes)" "wall s" "cpu s"
for i in "${!labels[@]}"; do
  wall=$(awk -v k="$i" '$1 == k { print $2 }' "$results" | median)
  cpu=$(awk -v k="$i" '$1 == k { print $3 + $4 }' "$results" | median)
  printf '%-52s %8.2f %8.2f\n' "${labels[$i]}" "$wall" "$cpu"
done
rm -f "$results"
