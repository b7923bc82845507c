#!/usr/bin/env bash
# --help, --version and an unknown option answer without any display or window system.
set -u
bin=$1
fail() { echo "FAIL: $*"; exit 1; }
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" "$@"; }

out=$(run --help 2>/dev/null); rc=$?
[ $rc -eq 0 ] || fail "--help exited $rc"
grep -q '^Usage: skylark' <<<"$out" || fail "--help printed: $out"
out=$(run --version 2>/dev/null); rc=$?
[ $rc -eq 0 ] || fail "--version exited $rc"
grep -Eq '^Skylark [0-9]+\.[0-9]+\.[0-9]+$' <<<"$out" || fail "--version printed: $out"
err=$(run --no-such-option 2>&1 >/dev/null); rc=$?
[ $rc -eq 2 ] || fail "an unknown option exited $rc"
grep -q "unknown option '--no-such-option'" <<<"$err" || fail "an unknown option said: $err"
echo "1 passed, 0 failed"
