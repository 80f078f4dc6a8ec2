#!/bin/sh
# The LV2 bundle's presets as lilv lists them (lv2info, reading the manifest
# and presets.ttl): the 67 factory presets, each once, by "Category: Name".
# Usage: lv2-presets.sh LV2INFO BUNDLE URI
set -eu
lv2info="$1" bundle="$2" uri="$3"
labels="$(LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)" "$lv2info" "$uri" |
    awk '/^\tPresets:/ { on = 1; next } on && /^\t[^ ]/ { on = 0 } on && /^\t +[^ ]/ { sub(/^\t +/, ""); print }')"
count="$(printf '%s\n' "$labels" | grep -c . || true)"
distinct="$(printf '%s\n' "$labels" | sort -u | grep -c . || true)"
status=0
[ "$count" -eq 67 ] || { echo "lv2info lists $count presets, not 67" >&2; status=1; }
[ "$distinct" -eq "$count" ] || { echo "lv2info lists a preset twice" >&2; status=1; }
for label in "Pulse: Four on the floor" "Clave: Euclid 3/7 over 4/7" "Weird: Heartbeat" "Accents: Played son clave"; do
    printf '%s\n' "$labels" | grep -qxF "$label" || { echo "lv2info does not list «$label»" >&2; status=1; }
done
[ "$status" -ne 0 ] || echo "lv2info lists the $count factory presets"
exit "$status"
