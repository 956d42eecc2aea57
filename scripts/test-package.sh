#!/usr/bin/env bash
# Builds the .deb as a release is built, in build-package/ without the test
# hooks (bash scripts/setup.sh test first, for the packages), then checks it as
# a user would get it: its declared dependencies, the program run from a root
# the package was unpacked into (finding its stand-ins there, and none of the
# test hooks), the desktop entry and the manual page. The loop-stick check
# needs root; elsewhere it is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

work=$(mktemp -d /var/tmp/kiln-package.XXXXXX)
loop=""
cleanup() {
  if [[ -n "$loop" ]]; then losetup -d "$loop" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
skipped=0
pass() {
  echo "ok: $1"
  passed=$((passed + 1))
}
flunk() {
  echo "FAILED: $1" >&2
  failed=$((failed + 1))
}
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else flunk "$what"; fi
}

tree=build-package
[[ -f $tree/build.ninja ]] || cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DKILNPRESS_TEST_HOOKS=OFF >/dev/null
# Only what the package installs: the tests are built and run elsewhere.
ninja -C "$tree" --quiet kilnpress kiln-standin
rm -rf "$tree/package"
(cd "$tree" && cpack -G DEB -B package >"$work/cpack.log") || { cat "$work/cpack.log" >&2; exit 1; }
debs=("$tree"/package/kilnpress_*.deb)
[[ -f ${debs[0]} ]] || { echo "cpack made no .deb" >&2; exit 1; }
deb=${debs[0]}

# Declared dependencies: the programs it starts and the libraries it links,
# nothing the tests alone need.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sort -u)
for package in "${runtime_packages[@]}" libwebkit2gtk-4.1-0 libgtk-3-0 libsodium23 libsecret-1-0 libssl3 zlib1g \
  libcrypt1 libglib2.0-0 libstdc++6 libc6; do
  check "Depends names $package" grep -qxF "$package" <<<"$names"
done
for package in "${test_packages[@]}" "${build_packages[@]}"; do
  # Packages that are also runtime ones (none today) may stay.
  [[ " ${runtime_packages[*]} " == *" $package "* ]] && continue
  check "Depends leaves out $package" bash -c '! grep -qxF "$1" <<<"$2"' _ "$package" "$names"
done
check "dpkg-deb -I shows the Depends" grep -qF "Depends: $depends" <(dpkg-deb -I "$deb")

root="$work/root"
dpkg -x "$deb" "$root"
program="$root/usr/bin/kilnpress"
helpers="$root/usr/libexec/kilnpress"

# The stand-ins under all their names, and the root helper.
for name in diskutil authopen open newfs_msdos hdiutil system_profiler networksetup shasum head; do
  check "stand-in $name is a link to kiln-standin" test "$(readlink "$helpers/$name")" = kiln-standin
done
check "kiln-standin is executable" test -x "$helpers/kiln-standin"
check "no root helper and no polkit action of our own are installed" \
  test ! -e "$helpers/kiln-disk-helper" -a ! -e "$root/usr/share/polkit-1/actions/org.brenlowe.kilnpress.policy"

# The program runs from the unpacked root and finds its stand-ins there.
home="$work/home"
mkdir -p "$home"
HOME=$home "$program" call catalog >"$work/catalog.json" || true
check "call catalog answers the five images" python3 -c '
import json, sys
reply = json.load(open(sys.argv[1]))
sys.exit(0 if len(reply["ok"]) == 5 else 1)' "$work/catalog.json"

if [[ $(id -u) -eq 0 ]]; then
  truncate -s 64M "$work/stick.img"
  loop=$(losetup -f --show "$work/stick.img")
  device="/dev/disk$(cat "/sys/block/$(basename "$loop")/diskseq")"
  # The test environment's variables mean nothing to the installed program.
  HOME=$home KILNPRESS_TEST_LOOP_DRIVES="$work/stick.img" "$program" call list_drives >"$work/drives.json" || true
  check "call list_drives leaves out the loop stick $device the test hooks would show" python3 -c '
import json, sys
reply = json.load(open(sys.argv[1]))
sys.exit(0 if "ok" in reply and all(d["device"] != sys.argv[2] for d in reply["ok"]) else 1)' "$work/drives.json" "$device"
  status=0
  KILNPRESS_TEST_LOOP_DRIVES="$work/stick.img" KILNPRESS_TEST_BEFORE_OPEN=/bin/false \
    "$helpers/authopen" "/dev/r${device#/dev/}" >/dev/null 2>"$work/authopen.err" || status=$?
  check "authopen refuses the loop stick $device the test hooks would open" grep -q "is not a drive that may be opened here" \
    "$work/authopen.err"
  losetup -d "$loop"
  loop=""
else
  echo "skipped: call list_drives with a loop stick needs root"
  skipped=$((skipped + 1))
fi

for binary in "$program" "$helpers/kiln-standin"; do
  check "$(basename "$binary") holds none of the test hooks' variables" bash -c '! grep -qa KILNPRESS_TEST_ "$1"' _ "$binary"
done

# Without its stand-ins the program says which folder is missing.
mv "$helpers" "$work/helpers-away"
status=0
HOME=$home "$program" call catalog >"$work/missing.json" || status=$?
mv "$work/helpers-away" "$helpers"
check "a missing stand-ins folder exits with 1" test "$status" -eq 1
check "a missing stand-ins folder is an error naming it" python3 -c '
import json, sys
reply = json.load(open(sys.argv[1]))
sys.exit(0 if reply["error"].startswith("the helper programs\x27 folder " + sys.argv[2] + " is missing") else 1)' \
  "$work/missing.json" "$helpers"

# Desktop entry, icon and manual page.
check "desktop-file-validate passes" desktop-file-validate "$root/usr/share/applications/kilnpress.desktop"
check "the desktop entry starts the installed program" grep -qx "Exec=/usr/bin/kilnpress" \
  "$root/usr/share/applications/kilnpress.desktop"
check "the icon is well-formed SVG" python3 -c '
import sys, xml.etree.ElementTree as ET
sys.exit(0 if ET.parse(sys.argv[1]).getroot().tag == "{http://www.w3.org/2000/svg}svg" else 1)' \
  "$root/usr/share/icons/hicolor/scalable/apps/kilnpress.svg"
pages=("$root"/usr/share/man/man1/kilnpress.1*)
MANWIDTH=80 man --warnings -l "${pages[0]}" >"$work/man.txt" 2>"$work/man.err" || true
check "man -l renders the page without warnings" test ! -s "$work/man.err" -a -s "$work/man.txt"
[[ -s $work/man.err ]] && cat "$work/man.err" >&2
check "the page documents every command" bash -c 'for c in catalog list_drives get_settings save_settings flash_image \
  download_image adoption_status scrub_config ssh_generate ssh_keychain_store ssh_keychain_load ssh_key_name_default \
  ssh_key_name_clean wifi_scan wifi_test verify_stick burn_history; do grep -q "^       $c\$" "$1" || { echo "no $c" >&2; exit 1; }; done' _ "$work/man.txt"

echo "package: $passed passed, $failed failed, $skipped skipped"
((failed == 0))
