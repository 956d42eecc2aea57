#!/usr/bin/env bash
# Time to prepare a settings composite (copy of the installer image, FAT
# volume, config partition, read-back, release) against a plain `cp` of the
# same image on the same file system. Needs root (the FAT volume is mounted
# through a loop device) and a built tree (bash scripts/setup.sh). Run by hand:
#   sudo bash bench/composite/run.sh [size-in-MiB] [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
size_mib=${1:-2048}
rounds=${2:-5}
build=${KILN_BUILD_DIR:-build}
[[ $(id -u) -eq 0 ]] || { echo "needs root for loop devices" >&2; exit 1; }
[[ -x $build/bin/kiln-prepare-composite ]] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d /var/tmp/kiln-bench-composite.XXXXXX)
trap 'rm -rf "$work"' EXIT

# An installer-like image: random bytes with a GPT of two partitions (ISO
# data and an EFI system partition) and its backup at the end.
image="$work/installer.iso"
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$image"
sgdisk --zap-all "$image" >/dev/null 2>&1 || true
sgdisk --new=1:2048:+$((size_mib - 64))M --typecode=1:0700 --new=2:0:+32M --typecode=2:ef00 "$image" >/dev/null

cat > "$work/document.json" <<'JSON'
{"version":1,"mode":"unattended","luks_passphrase":"correct horse battery","admin":{"username":"ops","password_hash":"$6$saltsalt$0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuv"},"hostname":"bench","timezone":"Europe/Oslo","ssh":{"enabled":false}}
JSON
mkdir -p "$work/tmp"

echo "image: $size_mib MiB on $(df -T "$work" | awk 'NR==2 {print $2}') ($work)"
# Wall seconds and peak resident KiB of one run.
timed() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The two sides in turn, the ratio taken round by round.
: > "$work/rounds"
for ((i = 1; i <= rounds; i++)); do
  read -r ours peak < <(timed "$build/bin/kiln-prepare-composite" "$image" "$work/document.json" "$work/tmp")
  read -r copy _ < <(timed sh -c 'cp "$1" "$2" && rm -f "$2"' sh "$image" "$work/copy.iso")
  printf 'round %d: composite %.2f s (peak %d KiB), cp %.2f s, ratio %.3f\n' "$i" "$ours" "$peak" "$copy" \
    "$(echo "$ours / $copy" | bc -l)"
  echo "$ours $copy $(echo "$ours / $copy" | bc -l) $peak" >> "$work/rounds"
done
column() { awk -v k="$1" '{ print $k }' "$work/rounds" | median; }
printf 'medians: composite %.2f s, cp %.2f s, ratio %.3f; peak %d KiB\n' "$(column 1)" "$(column 2)" "$(column 3)" \
  "$(column 4)"
