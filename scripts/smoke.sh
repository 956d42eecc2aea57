#!/usr/bin/env bash
# Starts the program under a virtual display and saves a screenshot of its
# window, so that a change to the page can be looked at without a desktop.
# Usage: bash scripts/smoke.sh [file.png]   (default: build/smoke.png)
set -euo pipefail
out=$(realpath -m "${1:-$(dirname "$0")/../build/smoke.png}")
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
node tests/e2e/smoke.mjs "$out"
