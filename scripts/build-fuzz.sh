#!/usr/bin/env bash
# Installs what the fuzz targets need and builds them (fuzz/) with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh fuzz

dir=build-fuzz
if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKILN_FUZZ=ON >/dev/null
fi
ninja -C "$dir" --quiet kiln_fuzzers
