#!/usr/bin/env bash
# Screenshots of the window at 460 × 680 in its main states (idle with an image
# and a stick picked, the confirm dialog, writing, verifying, done, error), from a real flash to a loop
# device under a virtual display, then the install settings (settings: the panel
# in unattended mode; ssh-key: a generated key; wifi-test: the Wi-Fi test's
# confirm box; key-save: the private key revealed before a flash) with a
# private keyring. Needs root for the loop device.
# Usage: sudo bash scripts/screenshots.sh [folder]   (default: build/screenshots)
set -euo pipefail
out=$(realpath -m "${1:-$(dirname "$0")/../build/screenshots}")
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
node tests/e2e/screenshots.mjs "$out"
