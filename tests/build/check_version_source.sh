#!/usr/bin/env bash
# The project's version is the one source of the release's version: a build
# of the library alone configured as release 1.1.0 shows it in the file name
# (the SONAME keeps the major version), in HBXTQ/version.h, in both banner
# lines and in the packages, while the banner's name and build tag stay.
# usage: check_version_source.sh SOURCE-DIR CXX [FLAG...]
set -euo pipefail
src=$1 cxx=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
b=$work/build

cmake -S "$src" -B "$b" -DHBXTQ_VERSION_OVERRIDE=1.1.0 -DHBXTQ_BUILD_TESTS=OFF -DHBXTQ_BUILD_TOOLS=OFF \
  -DHBXTQ_BUILD_BENCH=OFF >"$work/log" 2>&1 || { cat "$work/log"; fail "configure failed"; }
cmake --build "$b" --target HBXTQ -j4 >>"$work/log" 2>&1 || { cat "$work/log"; fail "build failed"; }

[ "$(readlink "$b/libHBXTQ.so.1")" = libHBXTQ.so.1.1.0 ] || fail "file name: $(readlink "$b/libHBXTQ.so.1")"
soname=$(readelf -d "$b/libHBXTQ.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libHBXTQ.so.1 ] || fail "SONAME is '$soname'"

header=$b/include/HBXTQ/version.h
for line in '#define HBXTQ_VERSION_MAJOR 1' '#define HBXTQ_VERSION_MINOR 1' '#define HBXTQ_VERSION_PATCH 0' \
    '#define HBXTQ_VERSION_STRING "1.1.0"'; do
  grep -qxF "$line" "$header" || { cat "$header"; fail "version.h lacks: $line"; }
done

# The banner as a host sees it, from getLibVersion.
printf '%s\n' 'extern "C" void getLibVersion();' 'int main() { getLibVersion(); }' >"$work/host.cpp"
"$cxx" "$@" "$work/host.cpp" -o "$work/host" -L"$b" -lHBXTQ -Wl,--push-state,--no-as-needed -lstdc++ \
  -Wl,--pop-state
banner=$(LD_LIBRARY_PATH=$b "$work/host")
expected='Lib Version Info:darAZOV-HBX v1.1.0 (ThuFeb2813:56:18CST2019) 
darAZOV-HBX version: v1.1.0 (ThuFeb2813:56:18CST2019) '
[ "$banner" = "$expected" ] || fail "banner: $banner"

cpack=$b/CPackConfig.cmake
for line in 'set(CPACK_PACKAGE_VERSION "1.1.0")' 'set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libhbxtq1")' \
    'set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libhbxtq1 (= 1.1.0-1)")'; do
  grep -qxF "$line" "$cpack" || fail "the packages lack: $line"
done
echo "version source ok: libHBXTQ.so.1.1.0, HBXTQ_VERSION_STRING \"1.1.0\", $(tail -1 <<<"$banner"), packages 1.1.0-1"
