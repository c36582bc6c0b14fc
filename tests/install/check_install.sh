#!/usr/bin/env bash
# Installs the build into a temporary prefix, finds the programs, scenarios
# and manual pages there (packaging/tool-files.txt of the build lists them),
# and builds the example host against it twice, with pkg-config and with
# CMake's find_package, as a user of the installed library would.
# usage: check_install.sh BUILD-DIR SOURCE-DIR ARCH(x86|host)
set -euo pipefail
build=$1 src=$2 arch=$3
prefix=$(mktemp -d /tmp/hbxtq-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
m32="" cmake32=()
# A 32-bit host on a 64-bit machine: the compiler flag, and for CMake the
# multiarch folder it would not guess from the biarch compiler.
[ "$arch" = x86 ] && m32="-m32" cmake32=(-DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu)

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name HBXTQ.pc)
[ -n "$pc" ] || { echo "FAIL: no HBXTQ.pc installed"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
[ -e "$libdir/libHBXTQ.so.1" ] || { echo "FAIL: libHBXTQ.so.1 not in $libdir"; exit 1; }
while read -r file; do
  [ -z "$file" ] || [ -e "$prefix/$file" ] || { echo "FAIL: $file not installed"; exit 1; }
done <"$build/packaging/tool-files.txt"

# pkg-config
PKG_CONFIG_PATH=$(dirname "$pc") g++ $m32 "$src/examples/host.cpp" -o "$prefix/host" \
  $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs HBXTQ)
out=$(LD_LIBRARY_PATH="$libdir" "$prefix/host" /dev/ttyACM0 || true)
grep -q "^Lib Version Info:darAZOV-HBX v1.0.3" <<<"$out" || { echo "FAIL: banner missing: $out"; exit 1; }
grep -q "COM connect err=-2 " <<<"$out" || { echo "FAIL: connection error missing: $out"; exit 1; }

# find_package: the example's own project
cmake -S "$src/examples" -B "$prefix/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$m32" -DCMAKE_EXE_LINKER_FLAGS="$m32" "${cmake32[@]}" >/dev/null
cmake --build "$prefix/consumer/build" >/dev/null
echo "install ok: $libdir"
