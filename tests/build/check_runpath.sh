#!/usr/bin/env bash
# No program or library, in the build tree or installed, has a RUNPATH or
# RPATH entry that depends on the current directory: an empty entry (the
# dynamic loader reads it as ".") or a relative one. Programs of the build
# tree run as root (scripts/monitor, the NUT sandbox tests).
# usage: check_runpath.sh BUILD-DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/hbxtq-runpath-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0 checked=0

# check DIR: every ELF program and shared object under DIR.
check() {
  local file list entry
  while IFS= read -r -d '' file; do
    readelf -h "$file" >/dev/null 2>&1 || continue
    checked=$((checked + 1))
    while IFS= read -r list; do
      while IFS= read -r entry; do
        case $entry in
          /* | '$ORIGIN' | '$ORIGIN'/*) ;;
          *)
            echo "FAIL: $file: entry '$entry' in [$list]"
            failures=$((failures + 1))
            ;;
        esac
      done < <(printf '%s\n' "$list" | tr ':' '\n')
    done < <(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  done < <(find "$1" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) \
    -not -path '*/_CPack_Packages/*' -not -path '*/CMakeFiles/*' -print0)
}

check "$build"
cmake --install "$build" --prefix "$prefix" >/dev/null
check "$prefix"
[ "$checked" -gt 0 ] || { echo "FAIL: no program found under $build"; exit 1; }
[ "$failures" -eq 0 ] || exit 1
echo "no RUNPATH or RPATH entry depends on the current directory ($checked files)"
