#!/usr/bin/env bash
# The standalone application's idle load: the program on a virtual display
# with a JACK server on the dummy backend (2 in, 2 out, 48 kHz, 512 frames), the editor
# shown and nothing touched. Reads the process's CPU time (user + system,
# /proc/PID/stat) over SECONDS (default 10) after three settling seconds, and
# prints it as a percentage of one core. Exits 1 above LIMIT percent (3).
# usage: bench/standalone/idle-cpu.sh [BUILD_DIR] [SECONDS] [LIMIT]
set -eu
build="${1:-$(dirname "$0")/../../build/release}"
seconds="${2:-10}"
limit="${3:-3}"
app="$(find "$build" -path '*Varnel_artefacts*/Standalone/Varnel' -type f -print -quit)"
[ -n "$app" ] || { echo "no standalone program under $build" >&2; exit 2; }

if [ -z "${VARNEL_IDLE_ON_DISPLAY:-}" ]; then
    exec env VARNEL_IDLE_ON_DISPLAY=1 xvfb-run -a "$0" "$build" "$seconds" "$limit"
fi

work="$(mktemp -d)"
jackpid="" apppid=""
cleanup() {
    [ -n "$apppid" ] && kill "$apppid" 2>/dev/null && wait "$apppid" 2>/dev/null
    [ -n "$jackpid" ] && kill "$jackpid" 2>/dev/null && wait "$jackpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work"
unset XDG_CONFIG_HOME
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"
export JACK_DEFAULT_SERVER="varnel-idle" # fixed: a dead server of the same name is replaced
jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 -C 2 -P 2 >/dev/null 2>&1 &
jackpid=$!
jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 20 >/dev/null || { echo "the JACK server did not start" >&2; exit 2; }
ORVANE_STANDALONE_LOG=1 "$app" >/dev/null 2>"$work/err" &
apppid=$!
sleep 3
grep '^ORVANE_STANDALONE' "$work/err" >&2 || true

ticks() { awk '{ print $14 + $15 }' "/proc/$apppid/stat"; }
hz="$(getconf CLK_TCK)"
before="$(ticks)"
start="$(date +%s.%N)"
sleep "$seconds"
after="$(ticks)"
end="$(date +%s.%N)"
percent="$(awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", 100 * t / hz / (e - s) }')"
echo "standalone idle CPU: $percent % of one core over ${seconds} s (limit $limit %)"
awk -v p="$percent" -v l="$limit" 'BEGIN { exit (p <= l) ? 0 : 1 }'
