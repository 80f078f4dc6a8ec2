#!/usr/bin/env bash
# The built standalone application on a virtual display (run under
# xvfb-run), with a home folder of its own:
#   1. no audio device: the diagnostic line says so, the window opens, and a
#      close request ends the program with 0 and the settings saved;
#   2. a JACK server on the dummy backend (2 in, 2 out, 48 kHz): the line
#      names the device; a seeded state and position come back, and the
#      close request saves them again, twice in a row;
#   3. SIGINT and SIGTERM end the program with the state saved.
# Pictures of the window go into SNAPSHOTS: standalone-nodevice.png and
# standalone-jack.png; the status dot shows the MIDI status without a
# device and the muted input with the JACK server's two inputs.
# usage: program-tests.sh APP SETTINGS_PROBE XWINDOW SNAPSHOTS
set -u
app="$1" probe="$2" xwindow="$3" snapshots="$4"
. "$(dirname "$0")/session.sh"

# Writes the window's picture as standalone-$1.png and checks the colour of
# the status dot (x 24 in the bar, 22 pixels high).
picture() {
    local dot
    sleep 0.5
    "$xwindow" shot Varnel "$work/shot.ppm" || { fail "$1: no picture"; return; }
    dot="$("$probe" png "$work/shot.ppm" "$snapshots/standalone-$1.png" 24 22)"
    [ "$dot" = "$2" ] || fail "$1: status dot $dot, not $2"
}
expect_state() { # name, expected `show` output
    local shown
    shown="$("$probe" show "$settings")"
    [ "$shown" = "$2" ] || fail "$1: settings hold"$'\n'"$shown"$'\n'"instead of"$'\n'"$2"
}

# 1. No audio device.
if start nodevice; then
    [ "$(diagnostic nodevice)" = "ORVANE_STANDALONE: no audio device opened" ] ||
        fail "nodevice: diagnostic line: $(diagnostic nodevice)"
    picture nodevice 9592a0 # no device: the muted dot of the status line
    "$xwindow" close Varnel
    finish nodevice
    [ "$rc" = 0 ] || fail "nodevice: exit status $rc after a close request"
    grep -q 'name="windowX"' "$settings" && grep -q 'name="windowY"' "$settings" ||
        fail "nodevice: no window position saved"
    "$probe" show "$settings" | grep -qx 'pattern=x ~ x \[x x\]' || fail "nodevice: no default state saved"
fi

# 2. A JACK server on the dummy backend.
rm -rf "$HOME/.config"
# A fixed name: JACK keeps at most eight servers in its registry, and takes
# over the entry of a server of the same name that died without leaving it.
export JACK_DEFAULT_SERVER="varnel-tests"
jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -C 2 -P 2 >"$work/jackd.log" 2>&1 &
jackpid=$!
if ! jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 20 >/dev/null; then
    fail "the JACK server did not start: $(tail -n 5 "$work/jackd.log")"
fi
"$probe" seed "$settings" "x(3,8) ~" 0.25 150 100
expected=$'pattern=x(3,8) ~\nparams=19\nmix=0.25\nwindow=150,100'
for run in jack1 jack2; do
    start "$run" || continue
    line="$(diagnostic "$run")"
    [[ "$line" =~ ^ORVANE_STANDALONE:\ device\ \'.+\'\ out\ 2\ in\ 2\ sr\ 48000$ ]] ||
        fail "$run: diagnostic line: $line"
    [ "$(cat "$work/pos.$run")" = "150 100" ] || fail "$run: window at $(cat "$work/pos.$run"), not 150 100"
    [ "$run" = jack1 ] && picture jack ffb000 # the input, muted
    "$xwindow" close Varnel
    finish "$run"
    [ "$rc" = 0 ] || fail "$run: exit status $rc after a close request"
    expect_state "$run" "$expected"
done

# 3. SIGINT and SIGTERM keep the state (seeded with one parameter only, so
# the full state in the file after the run was written by the program).
for signal in INT TERM; do
    "$probe" seed "$settings" "~ x $signal" 0.5
    start "sig$signal" || continue
    sleep 1
    kill -s "$signal" "$apppid"
    finish "sig$signal"
    [ "$rc" = 0 ] || fail "SIG$signal: exit status $rc"
    expect_state "SIG$signal" $'pattern=~ x '"$signal"$'\nparams=19\nmix=0.5\nwindow=150,100'
done

session_end "all standalone program checks passed"
