#!/usr/bin/env bash
# The standalone application's window as a new user meets it, driven with
# xdotool on a virtual display (run under xvfb-run, on a screen of at least
# 1920x1080 for the largest size), no audio device, a home folder of its own:
#   1. sizes: made 700x380, the window grows back to the editor's minimum
#      (1004x440 under the 44-pixel bar); made larger than the largest size,
#      it shrinks to it (1900x1000); made the default size, it stays there;
#   2. a text that does not parse: the error line shows, the place of the
#      error is underlined in the field (past the end of «x ~ [x», under the
#      character in «x ] x»), the picture is dimmed and its caption says in
#      amber that the last good pattern plays;
#   3. MIDI out on without a MIDI port: the top bar's dot turns amber with
#      its notice;
#   4. a good text again clears the error line, the underline and the
#      dimming;
#   5. a drag down on the Mix knob lowers its value;
#   6. a close request ends the program with 0 and the state saved (the next
#      start opens at the size the window was left at): the text
#      typed, MIDI out on, the lowered Mix.
# Pictures of each state go into SNAPSHOTS as window-*.png.
# usage: window-tests.sh APP SETTINGS_PROBE XWINDOW SNAPSHOTS
set -u
app="$1" probe="$2" xwindow="$3" snapshots="$4"
. "$(dirname "$0")/session.sh"

# Colours of Source/ui/Palette.h.
readonly ivory=f2efea amber=ffb000 ink=0c0b10 errorRed=ff6b6b muted=9592a0 panel=15141b
# Places in the window at the default size (1040x520): the editor's layout
# at 1040x476 (layoutFor) under the 44-pixel top bar. Boxes are X Y W H.
readonly statusDot="24 22"
readonly midiOutToggle="713 68"
readonly midiOutLabel="670 58 88 20" # inside the toggle's rounded ends
readonly presetsText="840 104 140 32" # the placeholder "Presets"
readonly patternField="22 96 566 46"
readonly errorLine="26 142 992 20"
readonly caption="34 168 972 15" # the view's top margin
readonly mixKnob="459 435"
readonly mixDial="427 400 65 62" # the knob above its readout
# Points inside the first step's shape, in every pattern this test shows
# (the first step is a hit of a quarter of the cycle or more), clear of the
# playhead and the grid lines.
readonly firstHit="70 250 130 300 190 220"

shot="$work/shot.ppm"
# Takes the window's picture into $shot.
take() { "$xwindow" shot Varnel "$shot" 2>/dev/null; }
# Keeps the last picture as window-$1.png.
keep() { "$probe" png "$shot" "$snapshots/window-$1.png" 0 0 >/dev/null || fail "$1: no PNG written"; }
# Prints "COUNT LEFT TOP WIDTH HEIGHT" of the pixels of colour $1 (each
# channel within $2) in the box $3 of the last picture.
find_colour() { "$xwindow" box "$shot" "$1" "$2" $3; }
# How far the first hit's shape stands out of the panel: the sum of its
# channels above the panel's at the three points.
hit_level() {
    local sum=0 colour
    for colour in $("$xwindow" colour "$shot" $firstHit); do
        sum=$((sum + 0x${colour:0:2} + 0x${colour:2:2} + 0x${colour:4:2} - 0x${panel:0:2} - 0x${panel:2:2} - 0x${panel:4:2}))
    done
    echo "$sum"
}
# Takes pictures until the command $2... succeeds on one; false when it never
# does. $1 is the tenths of a second it may take on a quiet machine; it gets
# three times that, as a busy machine draws the window later.
wait_for() {
    local deadline=$((${EPOCHREALTIME//[^0-9]/} / 1000 + $1 * 300))
    shift
    while :; do
        take && "$@" && return 0
        [ $((${EPOCHREALTIME//[^0-9]/} / 1000)) -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# --- The window on the display.
start window || session_end ""
wid="$(xdotool search --onlyvisible --name '^Varnel$' | head -n 1)"
[ -n "$wid" ] || { fail "xdotool does not find the window"; session_end ""; }
size() { xdotool getwindowgeometry --shell "$wid" | awk -F= '/^(WIDTH|HEIGHT)=/ { printf "%s%s", sep, $2; sep = "x" }'; }
size_is() { [ "$(size)" = "$1" ]; }
drawn() { [ "$(hit_level)" -gt 200 ]; }

[ "$(size)" = 1040x520 ] || fail "the window opens at $(size), not 1040x520"
wait_for 100 drawn || fail "no pattern drawn in the picture"
keep default
normal="$(hit_level)"
# The top of the Mix knob's thumb (ivory), at the end of the arc at 100 %.
thumb_top() { find_colour $ivory 40 "$mixDial" | cut -d' ' -f3; }
mixThumb="$(thumb_top)"
[ "$("$xwindow" colour "$shot" $statusDot)" = "$muted" ] || fail "the status dot is not muted without a device"
# Legible secondary text: the placeholder's letters reach their colour (a
# hairline drawn plainly peaks far below it, near 3:1 against the box).
read -r count _ <<<"$(find_colour $muted 10 "$presetsText")"
[ "${count:-0}" -ge 10 ] || fail "the \"Presets\" placeholder never reaches #$muted ($count pixels)"

# 1. Sizes, the window's top left corner at the screen's, where the largest
# fits a 1920x1080 screen.
xdotool windowmove "$wid" 0 0
xdotool windowsize "$wid" 700 380
wait_for 50 size_is 1004x484 || fail "made 700x380, the window is $(size), not 1004x484"
wait_for 20 drawn && keep minimum
read -r screenW screenH < <(xdotool getdisplaygeometry)
if [ "$screenW" -ge 1920 ] && [ "$screenH" -ge 1080 ]; then
    xdotool windowsize "$wid" 1920 1080
    wait_for 50 size_is 1900x1044 || fail "made 1920x1080, the window is $(size), not 1900x1044"
    wait_for 20 drawn && keep largest
else
    echo "the screen is ${screenW}x${screenH}: the largest size is not tried" >&2
fi
xdotool windowsize "$wid" 1040 520
wait_for 50 size_is 1040x520 || fail "made 1040x520, the window is $(size)"

# 2. Texts that do not parse, typed into the field as a user does.
type_pattern() {
    xdotool mousemove --window "$wid" 300 119 click 1
    xdotool key ctrl+a
    xdotool type --delay 30 "$1"
}
# Each check below is true or false on the last picture, and says why in
# $why when false.
why=""
error_shown() {
    local count
    count="$(find_colour $errorRed 24 "$errorLine" | cut -d' ' -f1)"
    [ "$count" -gt 20 ] || why="no error line ($count pixels of its colour)"
}
# The underline ($errorRed, 2 pixels high) under the place of the error:
# $1 "end" (just after the last character) or "char" (under a character).
underlined() {
    local count left top width height
    read -r count left top width height < <(find_colour $errorRed 8 "$patternField")
    local mark="$count $left $top $width $height"
    if ! { [ "$count" -gt 0 ] && [ "$height" = 2 ] && [ "$width" -ge 4 ]; }; then
        why="no underline in the field ($mark)"
        return 1
    fi
    local tCount tLeft tTop tWidth tHeight
    read -r tCount tLeft tTop tWidth tHeight < <(find_colour $ivory 40 "$patternField")
    local text="$tCount $tLeft $tTop $tWidth $tHeight"
    if ! { [ "$top" -ge $((tTop + tHeight)) ] && [ "$top" -le $((tTop + tHeight + 8)) ]; }; then
        why="the underline ($mark) is not just under the text ($text)"
        return 1
    fi
    # The text's pixels in the underline's columns.
    local over
    over="$(find_colour $ivory 40 "$left $tTop $width $tHeight" | cut -d' ' -f1)"
    if [ "$1" = end ]; then
        local textRight=$((tLeft + tWidth))
        [ "$left" -ge $((textRight - 2)) ] && [ "$left" -le $((textRight + 6)) ] && [ "$over" = 0 ] ||
            why="the underline ($mark) is not just after the text ($text)"
    else
        [ "$over" -gt 4 ] && [ "$left" -gt "$tLeft" ] && [ $((left + width)) -lt $((tLeft + tWidth)) ] ||
            why="the underline ($mark) is not under a character inside the text ($text)"
    fi
}
stale_picture() {
    local level
    level="$(hit_level)"
    # The panel's colour at 0.6 over the picture leaves 40 % of its contrast.
    if [ $((level * 2)) -gt "$normal" ]; then
        why="the picture is not dimmed (level $level, $normal undimmed)"
        return 1
    fi
    local count left top width height
    read -r count left top width height < <(find_colour $amber 24 "$caption")
    # "playing the last good pattern · cycle 1": far longer than "cycle 1".
    [ "$count" -gt 0 ] && [ "$width" -gt 150 ] ||
        why="the caption is not the amber note ($count $left $top $width $height)"
}
# The whole picture of an error at $1 (see underlined), with every reason
# it falls short.
error_state() {
    local reasons=() check
    for check in error_shown "underlined $1" stale_picture; do
        $check || reasons+=("$why")
    done
    why="$(IFS=';'; echo "${reasons[*]}")"
    [ ${#reasons[@]} = 0 ]
}

type_pattern 'x ] x'
wait_for 50 error_state char || fail "«x ] x»: $why"
keep error-char
type_pattern 'x ~ [x'
wait_for 50 error_state end || fail "«x ~ [x»: $why"
keep error

# 3. MIDI out on: there is no MIDI port here.
dot_is() { [ "$("$xwindow" colour "$shot" $statusDot)" = "$1" ]; }
xdotool mousemove --window "$wid" $midiOutToggle click 1
wait_for 50 dot_is $amber || fail "MIDI out on: the status dot is $("$xwindow" colour "$shot" $statusDot), not $amber"
keep midi-out
read -r count _ <<<"$(find_colour $ink 40 "$midiOutLabel")"
[ "${count:-0}" -ge 10 ] || fail "the \"MIDI out\" label on amber never comes near #$ink ($count pixels)"

# 4. A good text again.
good_state() {
    local line mark level note
    line="$(find_colour $errorRed 24 "$errorLine" | cut -d' ' -f1)"
    mark="$(find_colour $errorRed 8 "$patternField" | cut -d' ' -f1)"
    level="$(hit_level)"
    note="$(find_colour $amber 24 "$caption" | cut -d' ' -f1)"
    [ "$line" = 0 ] && [ "$mark" = 0 ] && [ $((level * 10)) -ge $((normal * 9)) ] && [ "$note" = 0 ] ||
        why="pixels of the error line $line, of the underline $mark, of an amber caption $note; level $level ($normal undimmed)"
}
type_pattern 'x ~ x x'
wait_for 50 good_state || fail "«x ~ x x»: $why"
keep valid

# 5. A drag down on the Mix knob (at 100 %).
read -r mixX mixY <<<"$mixKnob"
xdotool mousemove --window "$wid" "$mixX" "$mixY" mousedown 1
for step in $(seq 12); do
    xdotool mousemove --window "$wid" "$mixX" $((mixY + 5 * step))
done
xdotool mouseup 1
thumb_moved() { [ "$(thumb_top)" -le $((mixThumb - 5)) ]; }
wait_for 50 thumb_moved || fail "the Mix knob's thumb stays at the top $(thumb_top) (at $mixThumb before the drag)"
keep mix

# 6. Closed as a window manager asks: the state is saved, with the window's
# size, which the next start opens at.
xdotool windowsize "$wid" 1100 560
wait_for 50 size_is 1100x560 || fail "made 1100x560, the window is $(size)"
"$xwindow" close Varnel
finish window
[ "$rc" = 0 ] || fail "exit status $rc after a close request"
shown="$("$probe" show "$settings" midiout)"
grep -qx 'pattern=x ~ x x' <<<"$shown" || fail "the typed text is not saved:"$'\n'"$shown"
grep -qE '^midiout=1(\.0*)?$' <<<"$shown" || fail "MIDI out on is not saved:"$'\n'"$shown"
mix="$(sed -n 's/^mix=//p' <<<"$shown")"
awk -v m="${mix:-1}" 'BEGIN { exit !(m > 0.05 && m < 0.95) }' || fail "the Mix drag is not saved (mix ${mix:-none})"

if start reopened; then
    wid="$(xdotool search --onlyvisible --name '^Varnel$' | head -n 1)"
    wait_for 50 size_is 1100x560 || fail "started again, the window is $(size), not the 1100x560 it was left at"
    "$xwindow" close Varnel
    finish reopened
fi

session_end "all window checks passed"
