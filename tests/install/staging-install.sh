#!/usr/bin/env bash
# `cmake --install` into a staging folder gives exactly the expected files, and the desktop entry
# and the AppStream file pass their validators.
set -u
build=$1 expected=$2
fail() { echo "FAIL: $*"; exit 1; }
stage=$(mktemp -d /tmp/skylark-stage.XXXXXX)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 || { cat "$stage.log"; rm -f "$stage.log"; fail "cmake --install failed"; }
rm -f "$stage.log"
actual=$(cd "$stage" && find . -type f -o -type l | sed 's|^\./|/|' | sort)
if ! diff <(sort "$expected") <(echo "$actual"); then fail "installed files differ from $expected (< expected, > installed)"; fi
[ -x "$stage/usr/bin/skylark" ] || fail "the program is not executable"
[ -x "$stage/usr/bin/skylark-today" ] || fail "the Today companion is not executable"
[ -x "$stage/usr/bin/skylark-compose" ] || fail "the compose companion is not executable"
for entry in skylark skylark-today skylark-compose; do
  desktop-file-validate "$stage/usr/share/applications/$entry.desktop" || fail "desktop-file-validate $entry.desktop"
done
grep -qx 'Exec=skylark-today' "$stage/usr/share/applications/skylark-today.desktop" || fail "skylark-today.desktop does not start it"
grep -qx 'Exec=skylark-compose' "$stage/usr/share/applications/skylark-compose.desktop" || fail "skylark-compose.desktop does not start it"
# "Compose with Skylark…": the compose companion with the files, in Dolphin's and Thunar's menus.
desktop-file-validate "$stage/usr/share/Thunar/sendto/skylark-compose.desktop" || fail "desktop-file-validate the compose send-to entry"
for entry in kio/servicemenus/skylark-share.desktop Thunar/sendto/skylark-compose.desktop; do
  grep -qx 'Exec=skylark-compose --attach %F' "$stage/usr/share/$entry" || fail "$entry does not compose with skylark-compose --attach %F"
done
# "Send Files with Skylark": the program's action, Dolphin's service menu and Thunar's send-to entry.
desktop-file-validate "$stage/usr/share/Thunar/sendto/skylark.desktop" || fail "desktop-file-validate the send-to entry"
for entry in applications/skylark.desktop kio/servicemenus/skylark-share.desktop Thunar/sendto/skylark.desktop; do
  grep -qx 'Exec=skylark --share %F' "$stage/usr/share/$entry" || fail "$entry does not share with skylark --share %F"
  grep -qx 'Name=Send Files with Skylark' "$stage/usr/share/$entry" || fail "$entry is not named Send Files with Skylark"
done
appstreamcli validate --pedantic --no-net "$stage/usr/share/metainfo/org.skylark.skylark.metainfo.xml" || fail "appstreamcli validate"
# The installed tree as a software centre reads it (the file named after its component).
appstreamcli validate-tree --pedantic --no-net "$stage" || fail "appstreamcli validate-tree"
# Debian's policy: the changelog compressed and readable, the copyright file machine-readable.
zcat "$stage/usr/share/doc/skylark/changelog.gz" | head -1 | grep -Eq '^skylark \([0-9.]+\) ' || fail "the changelog's first line"
head -1 "$stage/usr/share/doc/skylark/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' || fail "the copyright file is not DEP-5"
echo "1 passed, 0 failed"
