#!/usr/bin/env bash
# The program as built is hardened: a position-independent executable with an interpreter (so
# address-space layout randomisation applies to it), relocations read-only after start and bound
# at once, and fortified (__*_chk) calls in place of the unchecked ones.
set -u
bin=$1
fail() { echo "FAIL: $*"; exit 1; }
header=$(readelf -hW "$bin") || fail "readelf -h $bin"
grep -Eq 'Type:[[:space:]]+DYN' <<<"$header" || fail "not a position-independent executable: $(grep Type: <<<"$header")"
segments=$(readelf -lW "$bin")
grep -q 'INTERP' <<<"$segments" || fail "no program interpreter: a shared library, not a program"
grep -q 'GNU_RELRO' <<<"$segments" || fail "no GNU_RELRO segment"
dynamic=$(readelf -dW "$bin")
grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "relocations are not bound at start (no BIND_NOW)"
grep -Eq '\(FLAGS_1\).*PIE' <<<"$dynamic" || fail "the dynamic section does not mark a PIE"
checked=$(readelf --dyn-syms -W "$bin" | grep -Eo '__[a-z_]+_chk' | sort -u)
[ -n "$checked" ] || fail "no fortified (__*_chk) calls: built without _FORTIFY_SOURCE"
grep -q '__stack_chk_fail' < <(readelf --dyn-syms -W "$bin") || fail "no stack protector (__stack_chk_fail)"
echo "hardened: PIE, RELRO, BIND_NOW, stack protector, fortified calls: $(echo $checked)"
echo "1 passed, 0 failed"
