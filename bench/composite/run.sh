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
command -v farm-bench >/dev/null || { echo "needs farm-bench" >&2; exit 1; }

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
farm-bench -n "$rounds" --timeout 3600 \
  --vs "sh -c 'cp $image $work/copy.iso && rm -f $work/copy.iso'" \
  -- "$build/bin/kiln-prepare-composite" "$image" "$work/document.json" "$work/tmp"
