#!/usr/bin/env bash
# Installs, builds and starts the program; arguments are passed on.
# With --demo first: a whole flash without a stick (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
demo=false
if [[ "${1:-}" == --demo ]]; then
  demo=true
  shift
fi
bash scripts/setup.sh
if [[ $# -eq 0 && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "There is no display here (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot open." >&2
  echo "To see it under a virtual display and save a screenshot: bash scripts/smoke.sh [file.png]" >&2
  exit 1
fi
if $demo; then
  exec bash scripts/demo.sh build/kilnpress "$@"
fi
exec build/kilnpress "$@"
