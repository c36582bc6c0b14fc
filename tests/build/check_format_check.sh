#!/usr/bin/env bash
# scripts/check-format passes a file that matches .clang-format, and names
# each one that does not (and only those) with the fix, exiting 1.
# usage: check_format_check.sh SOURCE-DIR WORK-DIR
set -euo pipefail
check=$1/scripts/check-format work=$2
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

good=$work/good.cpp bad=$work/bad.cpp
printf 'int answer() { return 42; }\n' >"$good"
printf 'int  answer( ) {return 42;}\n' >"$bad"

out=$("$check" "$good") || fail "a matching file is refused: $out"
[ "$out" = "check-format: 1 checked, all match .clang-format" ] || fail "says '$out'"

rc=0
out=$("$check" "$good" "$bad") || rc=$?
[ "$rc" -eq 1 ] || fail "exit $rc with a misfit, not 1: $out"
expected="check-format: $bad does not match .clang-format (clang-format -i $bad)
check-format: 1 to fix, of 2 checked"
[ "$out" = "$expected" ] || fail "says '$out'"
echo "check-format passes the matching file and names the misfit"
