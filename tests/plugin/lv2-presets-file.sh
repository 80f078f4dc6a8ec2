#!/bin/sh
# lv2-presets-file on a manifest as the framework writes it: two programs of
# the same name and one whose name has quotes and a backslash. The presets
# move into presets.ttl with URIs from their names (the second of a name
# numbered) and labels as Turtle strings; a second run changes nothing.
# Usage: lv2-presets-file.sh LV2_PRESETS_FILE
set -eu
tool="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
bundle="$dir/T.lv2"
mkdir "$bundle"
printf '%s\n' \
    '@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .' \
    '' \
    '<urn:t>' \
    '	a lv2:Plugin ;' \
    '	rdfs:seeAlso <dsp.ttl> .' \
    '' \
    '<urn:t:preset1>' \
    '	a pset:Preset ;' \
    '	lv2:appliesTo <urn:t> ;' \
    '	rdfs:label "A: Same" ;' \
    '	state:state [ <urn:t:Program> "0"^^xsd:int ; ] .' \
    '' \
    '<urn:t:preset2>' \
    '	a pset:Preset ;' \
    '	lv2:appliesTo <urn:t> ;' \
    '	rdfs:label "A: Same" ;' \
    '	state:state [ <urn:t:Program> "1"^^xsd:int ; ] .' \
    '' \
    '<urn:t:preset3>' \
    '	a pset:Preset ;' \
    '	lv2:appliesTo <urn:t> ;' \
    '	rdfs:label "B: "odd" \ one. ok" ;' \
    '	state:state [ <urn:t:Program> "2"^^xsd:int ; ] .' \
    '' >"$bundle/manifest.ttl"
"$tool" "$bundle"
status=0
expect() { # FILE TEXT: FILE holds the line TEXT
    grep -qxF "$2" "$1" || { echo "$(basename "$1") lacks: $2" >&2; status=1; }
}
expect "$bundle/manifest.ttl" "<urn:t#preset-a-same>"
expect "$bundle/manifest.ttl" "<urn:t#preset-a-same-2>"
expect "$bundle/manifest.ttl" "	rdfs:seeAlso <presets.ttl> ."
expect "$bundle/manifest.ttl" '	rdfs:label "B: \"odd\" \\ one. ok" ;'
expect "$bundle/manifest.ttl" "	rdfs:seeAlso <dsp.ttl> ."
expect "$bundle/presets.ttl" "<urn:t#preset-b-odd-one-ok>"
expect "$bundle/presets.ttl" '	state:state [ <urn:t:Program> "2"^^xsd:int ; ] .'
if grep -q "Program" "$bundle/manifest.ttl"; then
    echo "the manifest still holds a preset's state" >&2
    status=1
fi
cp "$bundle/manifest.ttl" "$dir/manifest.first"
cp "$bundle/presets.ttl" "$dir/presets.first"
"$tool" "$bundle"
cmp -s "$bundle/manifest.ttl" "$dir/manifest.first" && cmp -s "$bundle/presets.ttl" "$dir/presets.first" ||
    { echo "a second run changed the files" >&2; status=1; }
exit "$status"
