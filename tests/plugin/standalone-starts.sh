#!/bin/sh
# Starts the standalone application on a virtual display. Passes when it is
# still running after three seconds (then closes it); fails when it exits
# early.
app="$1"
exec xvfb-run -a sh -c '
    "$0" >/dev/null 2>&1 &
    pid=$!
    sleep 3
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
        exit 0
    fi
    wait "$pid"
    echo "the standalone application exited early with $?" >&2
    exit 1' "$app"
