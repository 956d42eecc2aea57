#!/usr/bin/env bash
# Runs a command on a virtual display of its own. xvfb-run -a searches
# upwards from -n for a free display; a start of our own keeps runs that
# start at the same moment from picking the same one.
set -euo pipefail
exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1280x1024x24" "$@"
