#!/usr/bin/env bash
# Runs a command on a private Xvfb display. The server picks a free display number itself
# (-displayfd), so tests that start X servers side by side never race for one.
set -euo pipefail
announce=$(mktemp -u)
mkfifo "$announce"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$announce" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$announce"' EXIT
read -r display <"$announce"
DISPLAY=":$display" "$@"
