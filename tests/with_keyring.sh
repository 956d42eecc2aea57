#!/usr/bin/env bash
# Runs a command inside a private D-Bus session holding an unlocked
# gnome-keyring whose files live in a temporary folder, so tests exercise the
# real Secret Service without touching anyone's keyring.
set -euo pipefail
if [[ -z "${KILN_KEYRING_INSIDE:-}" ]]; then
  data=$(mktemp -d)
  trap 'rm -rf "$data"' EXIT
  KILN_KEYRING_INSIDE=1 XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$data" \
    dbus-run-session -- "$0" "$@"
  exit
fi
printf 'kiln-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
export KILN_TEST_KEYRING=1
exec "$@"
