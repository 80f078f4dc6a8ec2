#!/usr/bin/env bash
# The built LV2 and VST3 bundles in Ardour, headless (ardour7-lua on its Dummy
# backend): at 120 and 100 bpm, a session with 4 bars of a 220 Hz sine at
# -6 dBFS on four tracks, Varnel on each (LV2 and VST3; the default pattern,
# and PATTERN set in the saved state), the master bus exported track by track,
# and the LV2 once more from the middle of the first bar. Then, at 120 bpm, the
# Audio trigger with a side-chain: a track "kick" of three clicks feeds the
# side-chain of the LV2 and of the VST3 (see create-sidechain-session.lua), and
# their exports must match `varnel render --sidechain` of the same clicks. And
# the Audio trigger on the track's own input (the same clicks over the sine):
# the VST3 then reports its look-ahead as latency, and Ardour's exports must
# follow `varnel render` sample by sample, but for an edge moved by a few
# samples (so Ardour compensates the latency and the restarts land where the
# render puts them).
# In both formats Ardour must see 2 inputs, 2 side-chain inputs and 2 outputs
# on every insert, and size and map a side-chain input itself. At 120 bpm the
# session also has a track of each format on which Ardour loads the factory
# preset PRESET_LABEL from its own preset list (the LV2 bundle's presets, the
# VST3's programs; both must list all 67), and their exports must match
# `varnel render --preset` of the same preset.
# Each export's RMS per beat (100 to 400 ms into the beat) over the input's
# must match `varnel render` of the same input within TOLERANCE.
#
# Usage: run-ardour-test.sh ARDOUR_CHECK VARNEL LV2_BUNDLE VST3_BUNDLE
# Exit 77 (skipped) when Ardour is not installed.
set -euo pipefail

check="$1" varnel="$2" lv2="$3" vst3="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pattern="~ x ~ x"
# A preset without drift or swing whose pattern and length both show in the
# levels per beat: «x@3 x@3 x@2» at length 0.6 is open over beat 1, half of
# beat 2 and part of beat 3, where the default pattern differs.
preset_name="Dotted eighths"
preset_label="Pulse: $preset_name"
preset="5a1e0d3c-7a2b-4c61-9a77-0e5b6f2d9c11" # varnel-test.preset: 32-bit float WAV
# Open is 1 and closed about 0.001; a gate on the wrong clock is off by 0.3
# to 1 at some beat. Host and render run the same engine on the same samples;
# what differs is the envelope before beat 1 (Ardour runs the plug-in before
# the export starts, render starts it open), worth 0.001 in a closed first
# beat, and float rounding. 0.01 is well above both and well below a fault.
tolerance=0.01

lua="$(command -v ardour7-lua || true)"
if [ -z "$lua" ]; then
    echo "SKIPPED: ardour7-lua is not installed (Debian package ardour; ./scripts/test installs it)"
    exit 77
fi
# The VST3 scanner and Ardour's libraries, where the wrapper script says.
dll_path="$(sed -n 's/^export ARDOUR_DLL_PATH=//p' "$lua")"
lib_path="$(sed -n 's/^export LD_LIBRARY_PATH=\([^$]*\).*/\1/p' "$lua")"

# VARNEL_HOST_PRELOAD (the address-sanitizer build sets it): the sanitizer's
# runtime, which the instrumented bundles need from their host, preloaded into
# Ardour's processes. Leak checking is off there: it would check Ardour's own
# allocations (and every tool its wrapper script runs), and our code's leaks are
# checked where the framework's hosting loads the same bundles
# (plugin_host_tests).
host=()
if [ -n "${VARNEL_HOST_PRELOAD:-}" ]; then
    host=(env "LD_PRELOAD=$VARNEL_HOST_PRELOAD" "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
mkdir -p "$HOME/.lv2" "$HOME/.vst3" "$HOME/.config/ardour7/export"
# With their own times: Ardour ignores a scan cache no older than the module.
cp -Rp "$lv2" "$HOME/.lv2/"
cp -Rp "$vst3" "$HOME/.vst3/"
touch -d "1 minute ago" "$HOME/.vst3/$(basename "$vst3")"/Contents/*/*.so
cp "$here/varnel-test.preset" "$here/varnel-test.format" "$HOME/.config/ardour7/export/"
# Ardour reads VST3 plug-ins only from its scan cache.
LD_LIBRARY_PATH="$lib_path" "${host[@]}" "$dll_path/ardour-vst3-scanner" -q -f "$HOME/.vst3/$(basename "$vst3")"
vst3_uid="$(sed -n 's/.*<VST3Info uid="\([0-9A-Fa-f]*\)".*/\1/p' "$HOME"/.cache/ardour7/vst/*.v3i)"
if [ -z "$vst3_uid" ]; then
    echo "ardour-vst3-scanner did not index $vst3" >&2
    exit 1
fi

# run_lua DONE_LINE CLEAN CHECK SCRIPT ARGS...: ardour7-lua SCRIPT ARGS until
# it prints DONE_LINE and the command CHECK succeeds; the command CLEAN runs
# before each try. Ardour 7.3's headless tool corrupts its heap around the
# export now and then: here about one process in eight crashes (before or
# after its work) and about one export in fifty holds garbage. So each step
# runs in a process of its own, its result is checked rather than its exit
# code, and it gets five tries.
run_lua() {
    local done_line="$1" clean="$2" check_ok="$3" script="$4"
    shift 4
    local try
    for try in 1 2 3 4 5; do
        eval "$clean"
        (cd "$scratch" && timeout 120 "${host[@]}" "$lua" "$here/$script" "$@" >"$scratch/lua.log" 2>&1) || true
        if grep -q "^$done_line" "$scratch/lua.log" && eval "$check_ok"; then
            return 0
        fi
        echo "ardour7-lua $script $* failed (try $try):" >&2
        tail -n 5 "$scratch/lua.log" >&2
    done
    return 1
}

# check_io TRACK EXPECTED: the audio I/O Ardour saw on TRACK's insert, as
# the session script printed it in $scratch/lua.log (see plugin-io.lua).
check_io() {
    local line
    line="$(grep -m 1 "^io $1: " "$scratch/lua.log" || true)"
    echo "${line:-io $1: (not printed)}"
    if [ "$line" != "io $1: $2" ]; then
        echo "expected: io $1: $2" >&2
        status=1
    fi
}

status=0
for bpm in 120 100; do
    dir="$scratch/session-$bpm"
    input="$scratch/input-$bpm.wav"
    samples=$((16 * 60 * 48000 / bpm)) # four bars
    sox -n -r 48000 -c 2 -b 32 -e floating-point "$input" synth "${samples}s" sine 220 vol 0.5
    "$varnel" render --in "$input" --out "$scratch/render-$bpm-default.wav" --bpm "$bpm"
    "$varnel" render --in "$input" --out "$scratch/render-$bpm-pattern.wav" --bpm "$bpm" --pattern "$pattern"

    tracks=(lv2-default lv2-pattern vst3-default vst3-pattern)
    if [ "$bpm" = 120 ]; then
        "$varnel" render --in "$input" --out "$scratch/render-$bpm-preset.wav" --bpm "$bpm" --preset "$preset_name"
        # Every factory preset's menu label, "Category: Name", from the list
        # `varnel presets` prints (a category, then its presets indented, each
        # name two spaces or more before its pattern; the further lines of a
        # text of several lines stand deeper and are no presets).
        "$varnel" presets 2>/dev/null |
            awk '/^[^ (]/ { category = $0; next } /^  [^ ]/ { sub(/^  /, ""); split($0, f, /  +/); print category ": " f[1] }' \
                >"$scratch/preset-labels.txt"
        tracks+=(lv2-preset vst3-preset)
        run_lua created "rm -rf '$dir'" : create-session.lua "$dir" varnel "$bpm" "$vst3_uid" "$preset_label" \
            "$scratch/preset-labels.txt"
    else
        run_lua created "rm -rf '$dir'" : create-session.lua "$dir" varnel "$bpm" "$vst3_uid"
    fi
    # A host that ignores side-chains: each format is a stereo effect on a
    # stereo track, its side-chain ports fed nothing.
    if [ "$bpm" = 120 ]; then
        echo "== Ardour's view of each insert on a stereo track"
        for track in lv2-default lv2-pattern vst3-default vst3-pattern; do
            check_io "$track" "2 in + 2 side-chain / 2 out, input map 0 1 - -"
        done
        echo "== The factory presets in Ardour's preset list of each format"
        for track in lv2-preset vst3-preset; do
            line="$(grep -m 1 "^presets $track: " "$scratch/lua.log" || true)"
            echo "${line:-presets $track: (not printed)}"
            if [ "$line" != "presets $track: 67 of 67" ]; then
                echo "expected: presets $track: 67 of 67" >&2
                status=1
            fi
        done
    fi
    grep -q "<Tempo npm=\"$bpm\"" "$dir/varnel.ardour"
    "$check" prepare "$dir/varnel.ardour" "$input" "$pattern"
    for track in "${tracks[@]}"; do
        out="$dir/out/$track.wav"
        run_lua exported "rm -f '$out'" "'$check' sane '$out' $samples" \
            export-track.lua "$dir" varnel "$track" "$dir/out" "$preset"
    done
    # The LV2 once more from beat 2.5 (mid-bar): the host starts there, and
    # its first position says so only in samples.
    midbar=$((5 * 30 * 48000 / bpm))
    out="$dir/out/lv2-midbar.wav"
    run_lua exported "rm -f '$out'" "'$check' sane '$out' $((samples - midbar))" \
        export-track.lua "$dir" varnel lv2-default "$dir/out" "$preset" "$midbar" lv2-midbar

    for which in default pattern; do
        if [ "$which" = default ]; then text="x ~ x [x x]"; else text="$pattern (saved state)"; fi
        echo "== $bpm bpm, «$text»: RMS per beat / dry, beats 1-16"
        midbar_output=()
        if [ "$which" = default ]; then
            midbar_output=(--start "$midbar" "LV2 from 2.5=$dir/out/lv2-midbar.wav")
        fi
        "$check" levels --bpm "$bpm" --input "$input" --reference "$scratch/render-$bpm-$which.wav" \
            --tolerance "$tolerance" "LV2=$dir/out/lv2-$which.wav" "VST3=$dir/out/vst3-$which.wav" \
            "${midbar_output[@]}" || status=1
    done
    if [ "$bpm" = 120 ]; then
        echo "== $bpm bpm, the preset «$preset_label» loaded through Ardour's preset list"
        "$check" levels --bpm "$bpm" --input "$input" --reference "$scratch/render-$bpm-preset.wav" \
            --tolerance "$tolerance" "LV2=$dir/out/lv2-preset.wav" "VST3=$dir/out/vst3-preset.wav" || status=1
        # The reference itself must differ from the default pattern's.
        if "$check" levels --bpm "$bpm" --input "$input" --reference "$scratch/render-$bpm-default.wav" \
            --tolerance 0.3 "render --preset=$scratch/render-$bpm-preset.wav" >/dev/null; then
            echo "varnel render --preset sounds like the default pattern" >&2
            status=1
        fi
    fi
done
# The Audio trigger on the side-chain, at 120 bpm: clicks at beats 1, 6 and
# 11 (from 0) each move «~ x ~ x» by one beat against the bar, so every
# restart flips which beats are open.
bpm=120
dir="$scratch/session-sidechain"
input="$scratch/input-$bpm.wav"
kick="$scratch/kick.wav"
samples=$((16 * 60 * 48000 / bpm))
hits="$scratch/hits.wav"
"$check" clicks "$kick" "$samples" "$bpm" 1 6 11
"$check" clicks "$hits" "$samples" "$bpm" --over "$input" 1 6 11
"$varnel" render --in "$hits" --out "$scratch/render-trigger.wav" --bpm "$bpm" --pattern "$pattern" \
    --set trigger=Audio
"$varnel" render --in "$input" --sidechain "$kick" --out "$scratch/render-sidechain.wav" --bpm "$bpm" \
    --pattern "$pattern" --set trigger=Audio
# The reference itself must show the restarts: it differs from the free gate.
if "$check" levels --bpm "$bpm" --input "$input" --reference "$scratch/render-$bpm-pattern.wav" \
    --tolerance 0.3 "render --sidechain=$scratch/render-sidechain.wav" >/dev/null; then
    echo "varnel render --sidechain did not restart on the clicks" >&2
    status=1
fi
run_lua created "rm -rf '$dir'" : create-sidechain-session.lua "$dir" varnel "$bpm" "$vst3_uid"
# Ardour's own side-chain input: two ports, mapped by Ardour to the
# plug-in's side-chain ports.
echo "== Ardour's view of each insert with a side-chain added"
for track in lv2-sidechain vst3-sidechain; do
    check_io "$track" "2 in + 2 side-chain / 2 out, input map 0 1 2 3, side-chain input of 2 ports"
done
# export_tracks DIR TRACK...: each TRACK of the session in DIR, exported to
# DIR/out/TRACK.wav.
export_tracks() {
    local dir="$1" track out
    shift
    for track in "$@"; do
        out="$dir/out/$track.wav"
        run_lua exported "rm -f '$out'" "'$check' sane '$out' $samples" \
            export-track.lua "$dir" varnel "$track" "$dir/out" "$preset"
    done
}
"$check" prepare "$dir/varnel.ardour" "$input" "$pattern" "$kick"
export_tracks "$dir" lv2-sidechain vst3-sidechain
echo "== $bpm bpm, «$pattern», Trigger Audio on a side-chain of clicks at beats 1, 6, 11"
"$check" levels --bpm "$bpm" --input "$input" --reference "$scratch/render-sidechain.wav" \
    --tolerance "$tolerance" "LV2=$dir/out/lv2-sidechain.wav" "VST3=$dir/out/vst3-sidechain.wav" || status=1

# The same clicks over the sine in the track's own input, in a session of
# their own. The VST3 (its side-chain bus off) takes the look-ahead, the LV2
# (its side-chain ports fed nothing) does not: a render without and with a
# silent side-chain is each one's reference.
dir="$scratch/session-trigger"
"$check" clicks "$scratch/silence.wav" "$samples" "$bpm"
"$varnel" render --in "$hits" --sidechain "$scratch/silence.wav" --out "$scratch/render-trigger-lv2.wav" \
    --bpm "$bpm" --pattern "$pattern" --set trigger=Audio
run_lua created "rm -rf '$dir'" : create-sidechain-session.lua "$dir" varnel "$bpm" "$vst3_uid" trigger
"$check" prepare "$dir/varnel.ardour" "$input" "$pattern" "$kick" "$hits"
export_tracks "$dir" lv2-trigger vst3-trigger
echo "== $bpm bpm, «$pattern», Trigger Audio on the clicks in the track's own input"
"$check" levels --bpm "$bpm" --input "$hits" --reference "$scratch/render-trigger.wav" \
    --tolerance "$tolerance" "VST3=$dir/out/vst3-trigger.wav" || status=1
"$check" levels --bpm "$bpm" --input "$hits" --reference "$scratch/render-trigger-lv2.wav" \
    --tolerance "$tolerance" "LV2=$dir/out/lv2-trigger.wav" || status=1
# Sample by sample from beat 2 on, over the restarts at beats 6 and 11 and
# every edge after them. (Ardour runs the plug-in before the export starts,
# so the detector's history, and with it the moment it is sure of the first
# click, differs there.) The VST3's positions are rounded differently, which
# moves an edge by a sample or two (up to 0.03 on the attack's slope); an
# edge 0.6 ms off differs by 0.15, a restart 5 ms off by 0.5.
"$check" same --from $((2 * 60 * 48000 / bpm)) --tolerance 0.15 "$scratch/render-trigger.wav" \
    "VST3=$dir/out/vst3-trigger.wav" || status=1
"$check" same --from $((2 * 60 * 48000 / bpm)) --tolerance 0.15 "$scratch/render-trigger-lv2.wav" \
    "LV2=$dir/out/lv2-trigger.wav" || status=1

if [ "$status" -eq 0 ]; then
    echo "LV2 and VST3 in Ardour match varnel render within $tolerance at every beat, with and without a side-chain, and with a preset chosen in Ardour"
fi
exit "$status"
