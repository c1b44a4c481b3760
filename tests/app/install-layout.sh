#!/usr/bin/env bash
# `make install` into a staging folder (DESTDIR): the program with what it finds
# beside itself, its link on the path, a valid desktop entry for the call links
# and the icon. Argument: the build tree.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"
fail=0
expect() { if ! eval "$1"; then echo "FAILED: $2" >&2; fail=1; fi; }

program="$root/lib/lumadesk/lumadesk"
expect '[ -x "$program" ]' "the program in lib/lumadesk"
expect '[ "$(readlink -f "$root/bin/lumadesk")" = "$(readlink -f "$program")" ]' "bin/lumadesk leads to the program"
for file in operators.cfg install.ini resources/sounds/call-ringing_incoming.wav resources/sounds/pop.wav; do
    expect '[ -s "$root/lib/lumadesk/$file" ]' "$file beside the program"
done
desktop="$root/share/applications/lumadesk.desktop"
expect '[ -f "$desktop" ]' "the desktop entry"
expect 'desktop-file-validate "$desktop"' "desktop-file-validate accepts the entry"
for scheme in tel sip callto; do
    expect 'grep -q "^MimeType=.*x-scheme-handler/$scheme;" "$desktop"' "the entry takes $scheme: links"
done
expect 'grep -q "^Exec=lumadesk " "$desktop"' "the entry starts the program on the path"
icon="$root/share/icons/hicolor/64x64/apps/lumadesk.png"
expect '[ "$(head -c 8 "$icon" | od -An -tx1 | tr -d " \n")" = "89504e470d0a1a0a" ]' "a PNG icon in hicolor"
# Nothing went outside the staging folder's prefix.
expect '[ "$(ls "$stage")" = "usr" ]' "everything under DESTDIR/usr"
exit $fail
