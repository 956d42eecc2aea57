#!/usr/bin/env bash
# A whole flash without a USB stick. Makes a temporary HOME whose image cache
# holds a generated sample image for the ZEPHRA Sensor catalog entry, with its
# build record and digest, and a 256 MiB loop device that the stand-ins list
# as a USB stick writing at about 20 MB/s. Then runs the program in that
# set-up (by default the window). When the program ends, or on Ctrl-C, the
# loop device is detached and everything made here is removed.
# Needs root for the loop device; asks for it through sudo otherwise.
# Usage: bash scripts/demo.sh [program [args...]]   (default: build/kilnpress)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "The demo needs root for its loop device, and sudo is not installed: run it as root." >&2
    exit 1
  fi
  echo "The demo needs root for its loop device; asking through sudo."
  # The window must still reach this user's display, whose key is found
  # through HOME unless XAUTHORITY names it.
  export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
  exec sudo --preserve-env=DISPLAY,XAUTHORITY,WAYLAND_DISPLAY,XDG_RUNTIME_DIR bash "$0" "$@"
fi

program=("$@")
((${#program[@]})) || program=("$root/build/kilnpress")

image_file=Tovrin-Server-Intel-44-0.3.2-unattended.iso
image_mib=128
stick_mib=256
write_rate=20000000 # bytes per second, a middling USB 2 stick

work=$(mktemp -d "${TMPDIR:-/tmp}/kilnpress-demo.XXXXXX")
stick=$work/stick.img
loop=""
child=""

# Ends whatever still has the stick open (a writer outlives a killed window),
# so that the loop device is really gone when this script is.
release_stick() {
  [[ -n $loop ]] || return 0
  local fd pids=()
  for fd in /proc/[0-9]*/fd/*; do
    case "$(readlink "$fd" 2>/dev/null)" in
      "$loop" | "$stick") pids+=("${fd#/proc/}") ;;
    esac
  done
  pids=("${pids[@]%%/*}")
  ((${#pids[@]})) && kill -KILL "${pids[@]}" 2>/dev/null
  losetup -d "$loop" 2>/dev/null || true
  loop=""
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [[ -n $child ]] && kill -0 "$child" 2>/dev/null; then
    kill -TERM "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  release_stick
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

home=$work/home
cache=$home/Library/Caches/network.marrowick.kilnpress/images
mkdir -p "$cache"
head -c $((image_mib * 1024 * 1024)) /dev/urandom >"$cache/$image_file"
digest=$(sha256sum "$cache/$image_file")
digest=${digest%% *}
printf '{"out_iso":"%s","out_sha256":"%s","version":"0.3.2"}\n' "$image_file" "$digest" \
  >"$cache/build-record-demo.json"

truncate -s "${stick_mib}M" "$stick"
loop=$(losetup -f --show "$stick")
device=/dev/disk$(cat "/sys/block/${loop#/dev/}/diskseq")

echo "Demo stick: $device (a ${stick_mib} MiB loop device, writing at about $((write_rate / 1000000)) MB/s)."
echo "Demo image: Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2 (${image_mib} MiB of random bytes)."
echo "Everything is removed when the program ends or on Ctrl-C."

# Run in the background so that Ctrl-C and TERM reach the traps at once.
HOME=$home KILNPRESS_TEST_LOOP_DRIVES=$stick KILNPRESS_TEST_LOOP_WRITE_RATE=$write_rate "${program[@]}" &
child=$!
wait "$child"
