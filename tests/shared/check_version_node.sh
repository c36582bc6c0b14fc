#!/usr/bin/env bash
# What the version node HBXTQ_1.0 buys a host. A stand-in for a later
# libHBXTQ.so.1 defines getLibVersion in HBXTQ_1.0 and one new name in
# HBXTQ_1.1, as a later release would; hosts are linked against it and run
# on this build's library:
#   a host using only HBXTQ_1.0 names  starts, and prints the banner
#   a host using the HBXTQ_1.1 name    is refused by the loader, which names the node
# usage: check_version_node.sh CXX LIBRARY-FILE [FLAG...]
set -euo pipefail
cxx=$1 so=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$work/later"
cat >"$work/later.map" <<'MAP'
HBXTQ_1.0 { global: getLibVersion; local: *; };
HBXTQ_1.1 { global: DOdaUPSLaterCall; } HBXTQ_1.0;
MAP
printf '%s\n' 'extern "C" void getLibVersion() {}' 'extern "C" int DOdaUPSLaterCall() { return 0; }' \
  >"$work/later.cpp"
"$cxx" "$@" -shared -fPIC -Wl,-soname,libHBXTQ.so.1 -Wl,--version-script="$work/later.map" \
  "$work/later.cpp" -o "$work/later/libHBXTQ.so.1"
ln -s libHBXTQ.so.1 "$work/later/libHBXTQ.so"

host() {
  local name=$1 body=$2
  shift 2
  printf '%s\n' 'extern "C" void getLibVersion();' 'extern "C" int DOdaUPSLaterCall();' \
    "int main() { $body }" >"$work/$name.cpp"
  # The C++ runtime is the host's to bring (the library does not link it).
  "$cxx" "$@" "$work/$name.cpp" -o "$work/$name" -L"$work/later" -lHBXTQ \
    -Wl,--push-state,--no-as-needed -lstdc++ -Wl,--pop-state
}
host old 'getLibVersion(); return 0;' "$@"
host new 'getLibVersion(); return DOdaUPSLaterCall();' "$@"

run() { LD_LIBRARY_PATH=$(dirname "$so") "$work/$1" >"$work/$1.out" 2>&1; }
run old || { cat "$work/old.out"; fail "a host of HBXTQ_1.0 names does not start on this library"; }
grep -q '^Lib Version Info:' "$work/old.out" || { cat "$work/old.out"; fail "no banner from this library"; }
if run new; then
  fail "a host of an HBXTQ_1.1 name starts on this library"
fi
grep -q "version .HBXTQ_1.1' not found" "$work/new.out" ||
  { cat "$work/new.out"; fail "the loader's refusal does not name HBXTQ_1.1"; }
echo "version node ok: $(head -1 "$work/new.out")"
