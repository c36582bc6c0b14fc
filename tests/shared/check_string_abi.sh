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

# As usual, and with a link that drops every section nothing refers to.
for extra in "" "-ffunction-sections -fdata-sections -Wl,--gc-sections"; do
  # shellcheck disable=SC2086 # $extra is a list of flags
  build "${@}" $extra || { cat "$work/log"; fail "the host does not link when built as usual $extra"; }
  # shellcheck disable=SC2086
  if build "${@}" $extra -D_GLIBCXX_USE_CXX11_ABI=0; then
    fail "a host built with -D_GLIBCXX_USE_CXX11_ABI=0 $extra links"
  fi
  grep -q 'undefined reference to .HBXTQ_library_for_hosts_with__GLIBCXX_USE_CXX11_ABI_0' "$work/log" ||
    { cat "$work/log"; fail "the link error does not name the string layout ($extra)"; }
done
echo "string ABI ok: $(grep -m1 -o 'undefined reference to .HBXTQ_library_for_hosts[^ ]*' "$work/log")"
