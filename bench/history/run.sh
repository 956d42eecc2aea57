#!/usr/bin/env bash
# One page of the burn history from a ledger of many records (default: a
# page of 50 from 10 000), the newest, a middle and the oldest page. Needs
# a built tree (bash scripts/setup.sh). Run by hand:
#   bash bench/history/run.sh [records] [page-size] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${KILN_BUILD_DIR:-build}
[[ -x $build/bin/kiln-history-page ]] || { echo "build first: bash scripts/setup.sh (or set KILN_BUILD_DIR)" >&2; exit 1; }
"$build/bin/kiln-history-page" "${1:-10000}" "${2:-50}" "${3:-200}"
