#!/usr/bin/env bash
# The Debian package from a built Release folder: `cpack -G DEB`, then its
# control data and file list (dpkg-deb), its desktop entry
# (desktop-file-validate) and lintian, whose errors fail the test (its
# warnings are printed). As root on CI (CI=true; a machine that is thrown
# away) it also installs the package with apt-get, finds the LV2 plug-in and
# its presets with lilv's tools, the manual page with `man -w`, runs
# `varnel --help`, and purges the package again, checking that none of its
# files is left. Elsewhere that part is skipped with its reason.
#
# Usage: check-deb.sh BUILD_DIR VERSION LV2_URI
set -euo pipefail

build="$1" version="$2" uri="$3"
status=0
fail() {
    echo "FAILED: $*" >&2
    status=1
}

out="$build/package"
rm -f "$out"/varnel_*.deb
start=$SECONDS
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out.log" 2>&1 || {
    cat "$out.log" >&2
    exit 1
}
deb="$out/varnel_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
    ls "$out" >&2
    echo "FAILED: cpack wrote no $deb" >&2
    exit 1
fi
echo "== $(basename "$deb"): $(du -h "$deb" | cut -f1), built in $((SECONDS - start)) s"

echo "== control"
info="$(dpkg-deb --info "$deb")"
echo "$info" | sed -n '/^ Package:/,$p'
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = varnel ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Section)" = sound ] || fail "Section is $(field Section)"
depends="$(field Depends)"
# From dpkg-shlibdeps (linked libraries) and from the list of those opened at
# run time.
for dependency in libc6 libstdc++6 libasound2 libfreetype6 libflac12 libx11-6 libxext6 fonts-dejavu-core; do
    grep -q "\(^\|, \)$dependency\( \|,\|$\)" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
[ "$(field Description | wc -l)" -ge 5 ] || fail "the description has no long part"

echo "== files"
contents="$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')"
for file in /usr/bin/varnel /usr/bin/varnel-standalone \
    /usr/lib/vst3/Varnel.vst3/Contents/x86_64-linux/Varnel.so \
    /usr/lib/lv2/Varnel.lv2/libVarnel.so /usr/lib/lv2/Varnel.lv2/manifest.ttl /usr/lib/lv2/Varnel.lv2/dsp.ttl \
    /usr/lib/lv2/Varnel.lv2/presets.ttl /usr/lib/lv2/Varnel.lv2/ui.ttl \
    /usr/share/man/man1/varnel.1.gz /usr/share/man/man1/varnel-standalone.1.gz \
    /usr/share/applications/varnel.desktop /usr/share/icons/hicolor/scalable/apps/varnel.svg \
    /usr/share/icons/hicolor/48x48/apps/varnel.png /usr/share/icons/hicolor/256x256/apps/varnel.png \
    /usr/share/doc/varnel/copyright /usr/share/doc/varnel/changelog.gz /usr/share/doc/varnel/Outfit-OFL.txt; do
    grep -qx "$file" <<<"$contents" || fail "the package lacks $file"
done
others="$(grep -v '/$' <<<"$contents" | grep -v -e '^/usr/bin/varnel' -e '^/usr/lib/vst3/Varnel.vst3/' \
    -e '^/usr/lib/lv2/Varnel.lv2/' -e '^/usr/share/man/man1/varnel' -e '^/usr/share/applications/varnel.desktop$' \
    -e '^/usr/share/icons/hicolor/.*/apps/varnel\.' -e '^/usr/share/doc/varnel/' || true)"
[ -z "$others" ] || fail "files the package should not hold: $others"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dpkg-deb --extract "$deb" "$scratch/root"
desktop-file-validate "$scratch/root/usr/share/applications/varnel.desktop" || fail "desktop-file-validate"
for size in 48 256; do
    file "$scratch/root/usr/share/icons/hicolor/${size}x$size/apps/varnel.png" | grep -q "$size x $size" ||
        fail "the $size-pixel icon is not $size pixels square"
done
# The manual page renders, and shows every command's options.
man_text="$(MANWIDTH=80 man -l "$scratch/root/usr/share/man/man1/varnel.1.gz" 2>&1)"
for expected in "varnel - pattern tools" "--version" "COMMANDS" "Usage: varnel render" "--preset"; do
    grep -q -e "$expected" <<<"$man_text" || fail "the manual page lacks «$expected»"
done
if file "$scratch/root/usr/bin/varnel" | grep -q "not stripped"; then
    fail "/usr/bin/varnel is not stripped"
fi

echo "== lintian"
lintian_start=$SECONDS
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"
echo "(lintian: $((SECONDS - lintian_start)) s)"

echo "== install and remove"
if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: installing the package runs only as root on CI (CI=true), on a machine thrown away afterwards"
elif dpkg-query -W -f='${Status}' varnel 2>/dev/null | grep -q "ok installed"; then
    echo "SKIPPED: a varnel package is installed already; this test does not replace or remove it"
else
    purge() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -q varnel >"$scratch/purge.log" 2>&1; }
    # Never left installed, whatever fails below.
    trap 'purge || true; rm -rf "$scratch"' EXIT
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$scratch/install.log" 2>&1 || {
        tail -n 20 "$scratch/install.log" >&2
        fail "apt-get install $deb"
    }
    if [ "$status" -eq 0 ]; then
        (unset LV2_PATH; lv2ls) | grep -qx "$uri" || fail "lv2ls does not list $uri"
        presets="$(unset LV2_PATH; lv2info "$uri" |
            awk '/^\tPresets:/ { on = 1; next } on && /^\t[^ ]/ { on = 0 } on && /^\t +[^ ]/ { n++ } END { print n + 0 }')"
        [ "$presets" -eq 67 ] || fail "lv2info lists $presets presets, not 67"
        [ "$(man -w varnel)" = /usr/share/man/man1/varnel.1.gz ] || fail "man -w varnel: $(man -w varnel 2>&1)"
        varnel --help | grep -q "Usage: varnel" || fail "varnel --help"
        echo "installed: lv2ls lists $uri with $presets presets, man -w varnel finds its page, varnel --help runs"
    fi
    purge || fail "apt-get purge varnel: $(tail -n 5 "$scratch/purge.log")"
    trap 'rm -rf "$scratch"' EXIT
    left=""
    while read -r path; do
        [ -z "$path" ] || [ ! -e "$path" ] || left+=" $path"
    done < <(grep -v -e '/$' <<<"$contents"; grep -e '/Varnel.vst3/$' -e '/Varnel.lv2/$' -e '/doc/varnel/$' <<<"$contents")
    [ -z "$left" ] || fail "left behind after purging: $left"
    ! dpkg-query -W -f='${Status}' varnel 2>/dev/null | grep -q "ok installed" || fail "varnel is still installed"
    echo "removed: nothing of the package is left"
fi

echo "== package step: $((SECONDS - start)) s"
if [ "$status" -eq 0 ]; then
    echo "the package $(basename "$deb") passes"
fi
exit "$status"
