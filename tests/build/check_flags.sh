#!/usr/bin/env bash
# The product build stays 32-bit x86 whatever flags the user adds: on the
# cmake command line (which replaces the initial flags) or through the
# environment. Configures and builds the library alone in a scratch folder.
# usage: check_flags.sh SOURCE-DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

only_library=(-DHBXTQ_BUILD_TESTS=OFF -DHBXTQ_BUILD_TOOLS=OFF -DHBXTQ_BUILD_BENCH=OFF)

# check NAME [VAR=VALUE...] -- [CMAKE-ARGUMENT...]
check() {
  local name=$1; shift
  local environment=()
  while [ "$1" != -- ]; do environment+=("$1"); shift; done
  shift
  local dir=$work/$name
  env "${environment[@]}" cmake -S "$src" -B "$dir" "${only_library[@]}" "$@" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; fail "$name: configure failed"; }
  cmake --build "$dir" -j4 >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "$name: build failed"; }
  local header
  header=$(readelf -h "$dir/libHBXTQ.so")
  grep -q 'Class:.*ELF32' <<<"$header" || fail "$name: not a 32-bit library"
  grep -q 'Machine:.*80386' <<<"$header" || fail "$name: not an x86 library"
  echo "$name: 32-bit x86"
}

check command-line -- -DCMAKE_CXX_FLAGS=-O2 -DCMAKE_C_FLAGS=-O2 -DCMAKE_SHARED_LINKER_FLAGS=-Wl,-O1
check command-line-other-linkers -- -DCMAKE_CXX_FLAGS=-O2 -DCMAKE_EXE_LINKER_FLAGS=-Wl,-O1 \
  -DCMAKE_MODULE_LINKER_FLAGS=-Wl,-O1
check environment CXXFLAGS=-O2 CFLAGS=-O2 LDFLAGS=-Wl,-O1 --
