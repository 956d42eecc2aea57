#!/usr/bin/env bash
# Installs what the program needs on Debian 12 (and, with "test", what the
# tests need too; with "fuzz", the tests' and the fuzz targets'), then
# configures and builds. Quiet when all is in place.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

packages=("${build_packages[@]}" "${runtime_packages[@]}")
[[ "${1:-}" == test || "${1:-}" == fuzz ]] && packages+=("${test_packages[@]}")
[[ "${1:-}" == fuzz ]] && packages+=("${fuzz_packages[@]}")
# The page is built with npm; Debian's Node will do where none is installed.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [[ "$(id -u)" -eq 0 ]] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  # Without recommends: WebKitGTK's would pull hundreds of packages and remove fuse.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Configured for /usr, the prefix its .deb installs to (scripts/test-package.sh),
# with the test hooks the tests and the demo need; the .deb is built apart.
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DKILNPRESS_TEST_HOOKS=ON >/dev/null
ninja -C build --quiet
