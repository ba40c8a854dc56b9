#!/usr/bin/env bash
# Runs a command on a virtual display and a session bus of its own. The X server picks a free display number itself
# (-displayfd), so any number of these can start at once, from any build tree, without racing for a number.
set -euo pipefail

# -noreset: by default Xvfb resets when its last client leaves, and a program started again during that reset finds
# no display; these tests start the program several times in one session.

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$fifo"' EXIT
display=
read -r display <"$fifo" || true
if [[ -z $display ]]; then
    echo "on_display: the virtual X server did not start" >&2
    exit 1
fi
export DISPLAY=":$display"
dbus-run-session -- "$@"
