#!/usr/bin/env bash
# A host built with the other std::string layout (-D_GLIBCXX_USE_CXX11_ABI=0)
# must fail to link against the library, with a message that names the cause;
# the same host built as usual links.
# usage: check_string_abi.sh CXX LIBRARY-FILE INCLUDE-DIR HOST-SOURCE [FLAG...]
set -euo pipefail
cxx=$1 so=$2 include=$3 host=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

build() {
  "$cxx" "$@" -I"$include" "$host" -o "$work/host" -L"$(dirname "$so")" -lHBXTQ >"$work/log" 2>&1
}

build "${@}" || { cat "$work/log"; fail "the host does not link when built as usual"; }
if build "${@}" -D_GLIBCXX_USE_CXX11_ABI=0; then
  fail "a host built with -D_GLIBCXX_USE_CXX11_ABI=0 links"
fi
grep -q 'undefined reference to .HBXTQ_library_for_hosts_with__GLIBCXX_USE_CXX11_ABI_0' "$work/log" ||
  { cat "$work/log"; fail "the link error does not name the string layout"; }
echo "string ABI ok: $(grep -m1 -o 'undefined reference to .HBXTQ_library_for_hosts[^ ]*' "$work/log")"
