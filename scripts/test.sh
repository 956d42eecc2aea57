#!/usr/bin/env bash
# Installs, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
ctest --test-dir build --output-on-failure -j2
# The .deb, unpacked and run as installed.
bash scripts/test-package.sh
# The page's own tests, then the real window end to end under Xvfb.
npm --prefix ui test --silent
# One file at a time: their flashes share root's one-flash lock.
node --test --test-concurrency=1 tests/e2e/
# As the person at a desktop: a private system bus, polkit and udisks.
tests/support/udisks_env.sh node --test --test-concurrency=1 tests/e2e/desktop/
