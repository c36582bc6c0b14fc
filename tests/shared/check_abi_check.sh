#!/usr/bin/env bash
# scripts/check-abi sees what hosts hold. A copy of the library's sources,
# built elsewhere (only the HBXTQ target), is checked against the tree's
# baseline, as it is and with one change at a time:
#   case          change                                      verdict
#   as-the-tree   none (another folder, another checkout)     passes
#   new-name      an exported C name in a new version node     ADDITION, names it
#   info-pinned   a member added at the end of hbxtqInfo       the build stops at its size pin
#   info-grows    the same, and the size pin taken out too     BREAK, names hbxtqInfo
# usage: check_abi_check.sh SOURCE-DIR HOST_ARCH(ON|OFF) CXX CC
set -euo pipefail
src=$1 host_arch=$2 cxx=$3 cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

pristine=$work/pristine copy=$work/tree
mkdir "$pristine"
cp -r "$src"/CMakeLists.txt "$src"/cmake "$src"/src "$src"/include "$src"/packaging "$pristine"
cp -r "$pristine" "$copy"
cmake -S "$copy" -B "$copy/build" -DHBXTQ_HOST_ARCH="$host_arch" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_COMPILER="$cc" -DHBXTQ_BUILD_TESTS=OFF -DHBXTQ_BUILD_TOOLS=OFF -DHBXTQ_BUILD_BENCH=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "the copy does not configure"; }

change_new_name() {
  printf '%s\n' 'extern "C" HBXTQ_API int DOdaUPSLaterCall() { return 0; }' >>"$copy/src/libVersion/libVersion.cpp"
  printf '%s\n' 'HBXTQ_1.1 { global: DOdaUPSLaterCall; } HBXTQ_1.0;' >>"$copy/src/HBXTQ.map"
}
change_info_pinned() {
  sed -i 's|^  std::string capacity; .*|&\n  std::string later;|' "$copy/include/HBXTQ/IatHBXTQ.h"
  grep -q 'std::string later;' "$copy/include/HBXTQ/IatHBXTQ.h" || fail "hbxtqInfo was not patched"
}
change_info_grows() {
  change_info_pinned
  sed -i '/static_assert(sizeof(hbxtqInfo)/d' "$copy/src/HBXTQ/reports.cpp"
}

#     case         status  verdict    named
cases='as-the-tree  0       -          -
       new-name     1       ADDITION:  DOdaUPSLaterCall
       info-pinned  build   -          hbxtqInfo never grows
       info-grows   1       BREAK:     hbxtqInfo'
while read -r name status verdict named; do
  for f in src/libVersion/libVersion.cpp src/HBXTQ.map include/HBXTQ/IatHBXTQ.h src/HBXTQ/reports.cpp; do
    # A restored file is newer than what was built from the change.
    cmp -s "$pristine/$f" "$copy/$f" || cp "$pristine/$f" "$copy/$f"
  done
  [ "$name" = as-the-tree ] || "change_${name//-/_}"
  if [ "$status" = build ]; then
    if cmake --build "$copy/build" --target HBXTQ -j2 >"$work/build.log" 2>&1; then
      fail "$name: the library builds"
    fi
    grep -q "$named" "$work/build.log" || { cat "$work/build.log"; fail "$name: the build does not say '$named'"; }
    echo "$name: $(grep -m1 -o "static assertion failed: $named" "$work/build.log")"
    continue
  fi
  cmake --build "$copy/build" --target HBXTQ -j2 >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "$name: the library does not build"; }
  got=0
  "$src/scripts/check-abi" "$copy/build" >"$work/out" 2>&1 || got=$?
  last=$(tail -1 "$work/out")
  [ "$got" -eq "$status" ] || { cat "$work/out"; fail "$name: check-abi exits $got, not $status"; }
  if [ "$verdict" != - ]; then
    grep -q "^check-abi: $verdict" <<<"$last" || { cat "$work/out"; fail "$name: the verdict is not $verdict"; }
    grep -q "$named" "$work/out" || { cat "$work/out"; fail "$name: the report does not name $named"; }
  fi
  echo "$name: $last"
done <<<"$cases"
