#!/usr/bin/env bash
# Installs, builds and starts the program; arguments are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec build/kilnpress "$@"
