# shellcheck shell=bash
# Sourced by the tests of the built standalone application (run under
# xvfb-run): a work folder and a home folder of their own, no sound card and
# no JACK server unless the test starts one, the window manager's atoms, and
# starting and ending the program.
# The sourcing script sets app, xwindow (the X helper) and snapshots first,
# and ends with session_end.

mkdir -p "$snapshots"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work="$(mktemp -d)"
jackpid=""
apppid=""
holdpid=""
cleanup() {
    [ -n "$apppid" ] && kill "$apppid" 2>/dev/null
    [ -n "$holdpid" ] && kill "$holdpid" 2>/dev/null
    [ -n "$jackpid" ] && kill "$jackpid" 2>/dev/null && wait "$jackpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME
settings="$HOME/.config/Varnel.settings"
# No sound card, whatever the machine has: ALSA reads an empty configuration.
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"
# No JACK server unless the test starts one.
export JACK_DEFAULT_SERVER="varnel-test-none-$$"
export ORVANE_STANDALONE_LOG=1
"$xwindow" hold - &
holdpid=$!
sleep 0.3

# Starts the program with its standard error in $work/err.$1 and waits for
# its diagnostic line and its window, whose position goes into $work/pos.$1.
start() {
    "$app" >/dev/null 2>"$work/err.$1" &
    apppid=$!
    local i
    for i in $(seq 100); do
        grep -q '^ORVANE_STANDALONE' "$work/err.$1" && break
        sleep 0.1
    done
    if ! "$xwindow" find Varnel >"$work/pos.$1"; then
        fail "$1: no window"
        return 1
    fi
}
# Waits for the program to end (at most 20 s); its exit status in $rc.
finish() {
    local i
    for i in $(seq 200); do
        kill -0 "$apppid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$apppid" 2>/dev/null; then
        fail "$1: still running"
        kill -9 "$apppid"
    fi
    wait "$apppid"
    rc=$?
    apppid=""
}
diagnostic() { grep '^ORVANE_STANDALONE' "$work/err.$1"; }

# Reports the failures with the end of each run's standard error and exits;
# prints $1 when all passed.
session_end() {
    if [ "$failures" -gt 0 ]; then
        echo "--- standard error of the runs" >&2
        tail -n 5 "$work"/err.* >&2
        exit 1
    fi
    echo "$1"
    exit 0
}
