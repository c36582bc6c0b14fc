#!/usr/bin/env bash
# The Debian packages as a target machine meets them:
#  1. cpack makes libhbxtq1, libhbxtq-dev and hbxtq-tools from the build;
#  2. lintian finds no error in them (its warnings are printed);
#  3. their metadata and contents are right (dpkg-deb), the programs carry no
#     RUNPATH, and what the installed docs point at is installed
#     (check_doc_paths.sh);
#  4. unpacked into a throwaway root, the example host, from the copy in
#     libhbxtq-dev, builds against them
#     with pkg-config and with find_package and sees the packaged simulator's
#     events; the example kiosk builds with the packaged host kit and connects;
#  5. as root, a real `dpkg -i`: the host builds against the installed copy
#     and runs without LD_LIBRARY_PATH; removed, the packages leave nothing.
#     For the i386 packages on another machine (amd64), packages of the
#     machine's own architecture are built from the same sources in a scratch
#     folder, and libhbxtq1 and libhbxtq-dev of both install side by side
#     (Multi-Arch: same): a 32-bit and a native host each build and run
#     against their own. That needs the i386 C library (scripts/bootstrap
#     installs it); without it only the native packages are installed.
# usage: check_packages.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build=$(cd "$1" && pwd) src=$(cd "$2" && pwd)
packages=(libhbxtq1 libhbxtq-dev hbxtq-tools)
work=$(mktemp -d /tmp/hbxtq-package-XXXXXX)
installed=()

fail() { echo "FAIL: $*"; exit 1; }
step() { echo "== $*"; }

# dpkg refuses to run while another dpkg or apt holds its lock: wait for it.
dpkg_waiting() {
  local deadline=$((SECONDS + 300)) out
  until out=$(dpkg "$@" 2>&1); do
    if grep -q "lock" <<<"$out" && [ $SECONDS -lt $deadline ]; then sleep 1; continue; fi
    echo "$out"
    return 1
  done
  echo "$out"
}

cleanup() {
  if [ ${#installed[@]} -gt 0 ]; then
    dpkg_waiting --purge "${installed[@]}" >/dev/null || echo "WARNING: could not purge ${installed[*]}"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# 1. cpack ----------------------------------------------------------------------
make_packages() {  # BUILD-DIR OUT-DIR
  mkdir -p "$2"
  (cd "$1" && cpack -G DEB -B "$2" >"$2/cpack.log" 2>&1) || { cat "$2/cpack.log"; fail "cpack in $1"; }
  for p in "${packages[@]}"; do
    ls "$2/${p}_"*.deb >/dev/null 2>&1 || fail "cpack made no $p package"
  done
}

# 2. lintian --------------------------------------------------------------------
check_lintian() {  # OUT-DIR
  local report
  report=$(lintian --tag-display-limit 0 "$1"/*.deb 2>&1 | grep -v "running with root privileges" || true)
  [ -z "$report" ] || echo "$report"
  ! grep -q '^E: ' <<<"$report" || fail "lintian reports errors"
  echo "lintian: no errors, $(grep -c '^W: ' <<<"$report" || true) warnings"
}

# 3. dpkg-deb -------------------------------------------------------------------
field() { dpkg-deb -f "$1" "$2"; }
has() {  # DEB PATH...: each path is in the package
  local deb=$1 list; shift
  list=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||')
  for path in "$@"; do
    grep -qxF "$path" <<<"$list" || fail "$(basename "$deb") lacks $path"
  done
}
expect_field() {  # DEB FIELD REGEX
  local value
  value=$(field "$1" "$2")
  [[ $value =~ $3 ]] || fail "$(basename "$1"): $2 is \"$value\", expected /$3/"
}

check_metadata() {  # OUT-DIR ARCH LIBDIR
  local out=$1 arch=$2 libdir=$3 runtime dev tools
  runtime=$(ls "$out"/libhbxtq1_*.deb) dev=$(ls "$out"/libhbxtq-dev_*.deb) tools=$(ls "$out"/hbxtq-tools_*.deb)
  version=$(field "$runtime" Version)
  for deb in "$runtime" "$dev" "$tools"; do
    expect_field "$deb" Architecture "^$arch\$"
    # One of each architecture side by side for the library; the tools serve any.
    if [ "$deb" = "$tools" ]; then
      expect_field "$deb" Multi-Arch '^foreign$'
    else
      expect_field "$deb" Multi-Arch '^same$'
    fi
    expect_field "$deb" Version "^$version\$"
    expect_field "$deb" Maintainer ".+ <.+@.+>"
    local name
    name=$(field "$deb" Package)
    has "$deb" "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.Debian.gz"
  done
  expect_field "$runtime" Section '^libs$'
  # Computed relations: the C library, the compiler's runtime, and the C++
  # runtime the library leaves to its host.
  expect_field "$runtime" Depends '(^|, )libc6 \(>= [0-9.]+\)'
  expect_field "$runtime" Depends '(^|, )libgcc-s1 \(>= [0-9.]+\)'
  expect_field "$runtime" Depends '(^|, )libstdc\+\+6 \(>= [0-9.]+\)'
  has "$runtime" "usr/$libdir/libHBXTQ.so.1" "usr/$libdir/libHBXTQ.so.1.0.3"
  dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs | grep -qx "libHBXTQ 1 libhbxtq1 (>= $version)" ||
    fail "libhbxtq1: shlibs entry missing"
  dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./triggers | grep -qx "activate-noawait ldconfig" ||
    fail "libhbxtq1: no ldconfig trigger"
  # The trigger does ldconfig's work: no maintainer script calls it, and
  # without a postrm a removed package leaves nothing in dpkg's database.
  ! dpkg-deb --ctrl-tarfile "$runtime" | tar -t | grep -qE '(pre|post)(inst|rm)$' ||
    fail "libhbxtq1: maintainer scripts: $(dpkg-deb --ctrl-tarfile "$runtime" | tar -t | tr '\n' ' ')"

  expect_field "$dev" Section '^libdevel$'
  expect_field "$dev" Depends "^libhbxtq1 \\(= $version\\)\$"
  has "$dev" usr/include/HBXTQ.h usr/include/HBXTQ/version.h usr/include/HBXTQ/kit.h \
    usr/include/HBXTQ/kit/answers.h usr/include/HBXTQ/kit/power.h usr/include/HBXTQ/kit/runtime.h \
    "usr/$libdir/libHBXTQ.so" \
    "usr/$libdir/pkgconfig/HBXTQ.pc" "usr/$libdir/cmake/HBXTQ/HBXTQConfig.cmake" \
    "usr/$libdir/cmake/HBXTQ/HBXTQConfigVersion.cmake" usr/share/doc/libhbxtq-dev/host-guide.md.gz \
    usr/share/doc/libhbxtq-dev/examples/host.cpp usr/share/doc/libhbxtq-dev/examples/kiosk.cpp \
    usr/share/doc/libhbxtq-dev/examples/CMakeLists.txt


  expect_field "$tools" Section '^utils$'
  expect_field "$tools" Depends "(^|, )libhbxtq1 \\(>= $version\\)"
  expect_field "$tools" Depends '(^|, )libc6 \(>= [0-9.]+\)'
  local tool_files=()
  while read -r f; do [ -n "$f" ] && tool_files+=("usr/$f"); done <"$build/packaging/tool-files.txt"
  has "$tools" "${tool_files[@]}"
  echo "metadata: $arch, $version, $(wc -w <<<"${tool_files[*]}") tool files"
}

# 4 and 5. A host built against the packages sees the simulator's events ----
# run_host BIN-DIR HOST-PROGRAM: the packaged simulator plays the module, the
# host watches it for a few seconds; the module's emergencies must reach it.
# start_sim BIN-DIR DIR OPTION...: the packaged simulator with its link in
# DIR, running (its pid in $sim) once it says its port.
start_sim() {
  local bindir=$1 dir=$2
  shift 2
  "$bindir/hbxtq-sim" --dir "$dir" --seconds 20 "$@" >"$dir/sim.log" 2>&1 &
  sim=$!
  local deadline=$((SECONDS + 20))
  until grep -q "^port:" "$dir/sim.log"; do
    [ $SECONDS -lt $deadline ] && kill -0 $sim 2>/dev/null || { cat "$dir/sim.log"; fail "simulator did not start"; }
    sleep 0.1
  done
}

run_host() {
  local bindir=$1 host=$2 dir out sim
  dir=$(mktemp -d "$work/sim-XXXXXX")
  start_sim "$bindir" "$dir" --emergency-every 1
  out=$(cd "$dir" && "$host" ./dev/ttyS0 4 2>&1) || { echo "$out"; kill $sim; fail "$host failed"; }
  kill $sim 2>/dev/null || true
  wait $sim 2>/dev/null || true
  grep -q "^EMERGENCY: " <<<"$out" || { echo "$out"; fail "$host saw no emergency"; }
  # The headers it was built with carry the packages' version.
  grep -qx "built with the headers of HBXTQ ${version%-*}" <<<"$out" ||
    { echo "$out"; fail "$host was not built with the headers of ${version%-*}"; }
  echo "host ${host#"$work"/}: $(grep -c '^EMERGENCY: \|^STATUS: ' <<<"$out") events"
}

# build_hosts ARCH LIBDIR LABEL [CMAKE-PREFIX]: the example host with
# pkg-config and with find_package (examples/CMakeLists.txt, as the README
# builds it), from the copy libhbxtq-dev installs (under CMAKE-PREFIX, or
# /usr), against the library in LIBDIR (an absolute folder); without a
# prefix, both look where they look by default.
build_hosts() {
  local arch=$1 libdir=$2 label=$3 prefix=${4:-} m32=() cmake32=() pcpath=${4:+$2/pkgconfig}
  local examples=${4:-/usr}/share/doc/libhbxtq-dev/examples
  if [ "$arch" = i386 ] && [ "$(dpkg --print-architecture)" != i386 ]; then
    # A 32-bit host on a 64-bit machine: -m32 and the 32-bit pkg-config
    # folder; CMake finds the multiarch folder itself, asking the compiler.
    m32=(-m32) pcpath=$libdir/pkgconfig
    cmake32=(-DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32)
  fi
  local flags
  flags=$(PKG_CONFIG_PATH=$pcpath pkg-config --cflags --libs HBXTQ) || fail "pkg-config ($label)"
  # The headers need C++17 or later; the flags impose no standard, so a C++20
  # host keeps its own (a forced -std=c++17 after it would take std::span away).
  [[ " $flags " != *" -std="* ]] || fail "HBXTQ.pc imposes a standard: $flags"
  # shellcheck disable=SC2086
  g++ "${m32[@]}" "$examples/host.cpp" -o "$work/host-pc-$label" $flags || fail "pkg-config build ($label)"
  printf '#include <span>\n#include <HBXTQ.h>\nint main() { int a[2] = {}; return std::span<int>(a).size() == 2 ? 0 : 1; }\n' \
    >"$work/cxx20.cpp"
  # shellcheck disable=SC2086
  g++ "${m32[@]}" -std=c++20 "$work/cxx20.cpp" -o "$work/cxx20-$label" $flags ||
    fail "a C++20 host with the pkg-config flags ($label)"
  cmake -S "$examples" -B "$work/consumer-$label/build" ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} \
    "${cmake32[@]}" >"$work/consumer-$label.log" 2>&1 || { cat "$work/consumer-$label.log"; fail "find_package ($label)"; }
  cmake --build "$work/consumer-$label/build" >>"$work/consumer-$label.log" 2>&1 ||
    { cat "$work/consumer-$label.log"; fail "find_package build ($label)"; }
  # The kiosk, with the host kit of the packaged headers.
  [ -x "$work/consumer-$label/build/kiosk" ] || fail "no kiosk built ($label)"
}

# run_kiosk BIN-DIR KIOSK: the kiosk on the packaged simulator connects and
# waits for the module's values.
run_kiosk() {
  local dir out sim
  dir=$(mktemp -d "$work/kiosk-XXXXXX")
  start_sim "$1" "$dir"
  out=$(cd "$dir" && "$2" --seconds 4 ./dev/ttyS0 2>&1) || { echo "$out"; kill $sim; fail "$2 failed"; }
  kill $sim 2>/dev/null || true
  wait $sim 2>/dev/null || true
  grep -qE "^[0-9.]+ connected to ./dev/ttyS0$" <<<"$out" && grep -q "waiting for the module's values" <<<"$out" ||
    { echo "$out"; fail "$2 did not connect"; }
  echo "kiosk ${2#"$work"/}: connected"
}

unpacked_root() {  # OUT-DIR ARCH
  local root=$work/root-$2
  for deb in "$1"/*.deb; do dpkg-deb -x "$deb" "$root"; done
  local libdir
  libdir=$(dirname "$(find "$root/usr/lib" -name libHBXTQ.so.1)")
  # Under /usr the loader finds the library by itself: the packaged programs
  # carry no search path of their own (a prefix install has $ORIGIN's).
  local program
  for program in "$root"/usr/bin/* "$root"/usr/lib/nut/hbxtq; do
    ! readelf -d "$program" | grep -qE '\((RUNPATH|RPATH)\)' ||
      fail "${program#"$root"/} has a RUNPATH: $(readelf -d "$program" | grep -E 'RUNPATH|RPATH')"
  done
  # The docs, all three packages unpacked, point at installed files only.
  "$src/tests/package/check_doc_paths.sh" "$root" "$src" || fail "the installed docs point at missing files"
  build_hosts "$2" "$libdir" "root-$2" "$root/usr"
  # Nothing tells the loader about a throwaway root: here LD_LIBRARY_PATH does.
  (export LD_LIBRARY_PATH=$libdir; run_host "$root/usr/bin" "$work/host-pc-root-$2")
  (export LD_LIBRARY_PATH=$libdir; run_host "$root/usr/bin" "$work/consumer-root-$2/build/host")
  (export LD_LIBRARY_PATH=$libdir; run_kiosk "$root/usr/bin" "$work/consumer-root-$2/build/kiosk")
}

# same_shared_files OUT-DIR LIBDIR OUT-DIR LIBDIR: the Multi-Arch: same
# packages of two architectures hold the same files, byte for byte, outside
# their multiarch folders (dpkg refuses to install them side by side else).
same_shared_files() {
  local p
  for p in libhbxtq1 libhbxtq-dev; do
    local a b
    a=$(dpkg-deb --ctrl-tarfile "$1/${p}_"*.deb | tar -xO ./md5sums | grep -v " usr/$2/")
    b=$(dpkg-deb --ctrl-tarfile "$3/${p}_"*.deb | tar -xO ./md5sums | grep -v " usr/$4/")
    [ "$a" = "$b" ] || fail "$p: the architectures differ outside their multiarch folders: $(diff <(echo "$a") <(echo "$b"))"
    echo "$p: $(wc -l <<<"$a") files shared by both architectures, the same"
  done
}

# real_install LABEL ARCH:LIBDIR... -- DEB...: one `dpkg -i` of all the
# packages; then, for each ARCH, hosts built against the installed copy in
# /usr/LIBDIR run without LD_LIBRARY_PATH against the installed simulator;
# removed, the packages leave nothing.
real_install() {
  local label=$1; shift
  local targets=() debs=() names=()
  while [ "$1" != -- ]; do targets+=("$1"); shift; done
  shift
  debs=("$@")
  for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "installed"; then
      echo "skip the real install: $p is installed on this machine already"
      return 0
    fi
  done
  for deb in "${debs[@]}"; do names+=("$(field "$deb" Package):$(field "$deb" Architecture)"); done
  dpkg_waiting -i "${debs[@]}" >"$work/dpkg.log" || { cat "$work/dpkg.log"; fail "dpkg -i ($label)"; }
  installed=("${names[@]}")
  for name in "${names[@]}"; do
    dpkg-query -W -f='${db:Status-Status}' "$name" | grep -qx installed || fail "$name is not installed"
  done
  man -w hbxtq-sim >/dev/null || fail "man does not find hbxtq-sim(1)"
  for target in "${targets[@]}"; do
    local arch=${target%%:*} libdir=${target#*:}
    ldconfig -p | grep -q "libHBXTQ.so.1 .*=> \(/usr\)\?/$libdir/libHBXTQ.so.1\$" ||
      fail "the ldconfig trigger did not register /usr/$libdir/libHBXTQ.so.1"
    build_hosts "$arch" "/usr/$libdir" "installed-$arch"
    (unset LD_LIBRARY_PATH; run_host /usr/bin "$work/host-pc-installed-$arch")
    (unset LD_LIBRARY_PATH; run_host /usr/bin "$work/consumer-installed-$arch/build/host")
    (unset LD_LIBRARY_PATH; run_kiosk /usr/bin "$work/consumer-installed-$arch/build/kiosk")
  done
  # Removed, the packages are gone whole: they keep no configuration.
  dpkg_waiting --remove "${installed[@]}" >/dev/null || fail "dpkg --remove"
  ! ldconfig -p | grep -q "libHBXTQ.so.1 " || fail "libHBXTQ.so.1 still registered after the removal"
  for name in "${names[@]}"; do
    local status
    status=$(dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null || true)
    [ -z "$status" ] || [ "$status" = not-installed ] || fail "$name left as \"$status\" after the removal"
  done
  installed=()
  echo "real install ($label): ${names[*]} installed, used and removed"
}

# ---------------------------------------------------------------------------------
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
if grep -q '^HBXTQ_HOST_ARCH:BOOL=ON' "$build/CMakeCache.txt"; then arch=$(dpkg --print-architecture); else arch=i386; fi

step "packages of $build ($arch)"
make_packages "$build" "$work/debs"
check_lintian "$work/debs"
check_metadata "$work/debs" "$arch" "$libdir"
step "throwaway root"
unpacked_root "$work/debs" "$arch"

if [ "$(id -u)" -ne 0 ]; then
  echo "skip the real install: not root"
  exit 0
fi
# Holds other runs of this test (from other build folders) off dpkg meanwhile.
exec 9>/tmp/hbxtq-package-test.lock
flock -w 600 9 || fail "another package test holds /tmp/hbxtq-package-test.lock"
native=$(dpkg --print-architecture)
if [ "$arch" = "$native" ]; then
  step "real install ($arch)"
  real_install "$arch" "$arch:$libdir" -- "$work"/debs/*.deb
  echo "packages ok"
  exit 0
fi

step "packages of the same sources for $native"
cmake -S "$src" -B "$work/native-build" -DHBXTQ_HOST_ARCH=ON -DHBXTQ_BUILD_TESTS=OFF \
  -DHBXTQ_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/native-build.log" 2>&1 &&
  cmake --build "$work/native-build" -j"$(nproc)" >>"$work/native-build.log" 2>&1 ||
  { cat "$work/native-build.log"; fail "build for $native"; }
main_build=$build main_libdir=$libdir
build=$work/native-build
make_packages "$build" "$work/native-debs"
check_lintian "$work/native-debs"
native_libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
check_metadata "$work/native-debs" "$native" "$native_libdir"
build=$main_build
same_shared_files "$work/debs" "$main_libdir" "$work/native-debs" "$native_libdir"

if dpkg-query -W -f='${Status}' "libc6:$arch" 2>/dev/null | grep -q "ok installed"; then
  step "real install: $arch and $native side by side"
  # The library and its development files of both, the tools of the product's architecture.
  real_install "$arch and $native" "$arch:$main_libdir" "$native:$native_libdir" -- \
    "$work"/debs/*.deb "$work"/native-debs/libhbxtq1_*.deb "$work"/native-debs/libhbxtq-dev_*.deb
else
  step "real install ($native: this machine has no libc6:$arch; scripts/bootstrap installs it)"
  real_install "$native" "$native:$native_libdir" -- "$work"/native-debs/*.deb
fi
echo "packages ok"
