#!/bin/sh
# Prints the symbols of the LV2 plug-in's ports that lilv reads as a
# side-chain (lv2:isSideChain), one a line, in port order.
# Usage: lv2-side-chain-ports.sh LV2INFO BUNDLE URI
set -eu
lv2info="$1" bundle="$2" uri="$3"
LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)" "$lv2info" "$uri" | awk '
    /^\tPort [0-9]+:/ { symbol = "" }
    /^\t\tSymbol:/ { symbol = $2 }
    /isSideChain/ { print symbol }'
