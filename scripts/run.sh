#!/usr/bin/env bash
# Installs, builds and starts the program; arguments are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [[ $# -eq 0 && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "There is no display here (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot open." >&2
  echo "To see it under a virtual display and save a screenshot: bash scripts/smoke.sh [file.png]" >&2
  exit 1
fi
exec build/kilnpress "$@"
