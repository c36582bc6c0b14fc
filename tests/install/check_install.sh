#!/usr/bin/env bash
# Installs the build into a temporary prefix, finds the programs, scenarios
# and manual pages there (packaging/tool-files.txt of the build lists them),
# and builds the example host (the copy installed with the development files)
# against it twice, with pkg-config and with
# CMake's find_package, as a user of the installed library would. The
# example kiosk, built with the host kit of the installed headers, then
# plays its stories on the installed simulator: no start value taken for a
# reading, a power cut counted down to its shutdown command, an unplug
# and the reconnect; and, where NUT is there to run the driver, its
# countdown against the driver's battery.runtime through one power cut
# (tools/nut-driver/tests/nut_sandbox.sh kiosk).
# usage: check_install.sh BUILD-DIR SOURCE-DIR ARCH(x86|host)
set -euo pipefail
build=$1 src=$2 arch=$3
prefix=$(mktemp -d /tmp/hbxtq-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
m32="" cmake32=()
# A 32-bit host on a 64-bit machine: the compiler flag (CMake finds the
# multiarch folder itself, asking the compiler).
[ "$arch" = x86 ] && m32="-m32"

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name HBXTQ.pc)
[ -n "$pc" ] || { echo "FAIL: no HBXTQ.pc installed"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
[ -e "$libdir/libHBXTQ.so.1" ] || { echo "FAIL: libHBXTQ.so.1 not in $libdir"; exit 1; }
while read -r file; do
  [ -z "$file" ] || [ -e "$prefix/$file" ] || { echo "FAIL: $file not installed"; exit 1; }
done <"$build/packaging/tool-files.txt"

# The installed programs find the installed library by themselves (their
# RUNPATH leads from their own folder to it): no LD_LIBRARY_PATH from here on
# for them.
driver=$(sed -n '/\/hbxtq$/p' "$build/packaging/tool-files.txt")
for program in "bin/hbxtq-sim --help" "bin/hbxtq-monitor --help" "$driver -h"; do
  [ "$program" != " -h" ] || continue  # a build without the NUT driver
  # shellcheck disable=SC2086
  out=$(env -u LD_LIBRARY_PATH "$prefix"/$program 2>&1) ||
    { echo "FAIL: the installed $program: $out"; exit 1; }
  grep -q "^usage: " <<<"$out" || { echo "FAIL: the installed $program says no usage: $out"; exit 1; }
done

examples=$prefix/share/doc/libhbxtq-dev/examples
# pkg-config
PKG_CONFIG_PATH=$(dirname "$pc") g++ $m32 "$examples/host.cpp" -o "$prefix/host" \
  $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs HBXTQ)
out=$(LD_LIBRARY_PATH="$libdir" "$prefix/host" /dev/ttyACM0 || true)
grep -q "^Lib Version Info:darAZOV-HBX v1.0.3" <<<"$out" || { echo "FAIL: banner missing: $out"; exit 1; }
grep -q "COM connect err=-2 " <<<"$out" || { echo "FAIL: connection error missing: $out"; exit 1; }

# The example host on a module that sends control bytes (ESC, C1, DEL) in
# lines the library cannot read: every one reaches the reader made visible.
mkdir -p "$prefix/raw"
printf '0 send EMSD\\x1b[2J\\x9b\\x7f\n1 send B22:\\x1b]0;x\\x07\n4 stop\n' >"$prefix/raw/raw.scn"
"$prefix/bin/hbxtq-sim" --dir "$prefix/raw" --scenario "$prefix/raw/raw.scn" \
  --wait-for-host >"$prefix/raw/sim.log" 2>&1 &
raw_sim=$!
for _ in $(seq 100); do grep -q "^port:" "$prefix/raw/sim.log" && break; sleep 0.1; done
out=$(cd "$prefix/raw" && LD_LIBRARY_PATH="$libdir" "$prefix/host" ./dev/ttyS0 4 || true)
wait $raw_sim || true
grep -q 'unknow Emerency code: EMSD\\x1b\[2J\\x9b\\x7f' <<<"$out" ||
  { echo "FAIL: the host does not show the module's bytes visibly: $out"; exit 1; }
! LC_ALL=C grep -qP '[\x00-\x09\x0b-\x1f\x7f-\x9f]' <<<"$out" ||
  { echo "FAIL: the example host printed raw control bytes"; exit 1; }

# find_package: the example's own project
cmake -S "$examples" -B "$prefix/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$m32" -DCMAKE_EXE_LINKER_FLAGS="$m32" "${cmake32[@]}" >/dev/null
cmake --build "$prefix/consumer/build" >/dev/null
kiosk=$prefix/consumer/build/kiosk
[ -x "$kiosk" ] || { echo "FAIL: the example kiosk was not built"; exit 1; }

# kiosk_story NAME SIMULATOR-OPTIONS -- KIOSK-ARGUMENTS: the kiosk on the
# installed simulator in a folder of its own ($prefix/NAME, its output in
# kiosk.log there).
kiosk_story() {
  local name=$1 dir=$prefix/$1 sim_options=() sim
  shift
  while [ "$1" != -- ]; do sim_options+=("$1"); shift; done
  shift
  mkdir -p "$dir"
  "$prefix/bin/hbxtq-sim" --dir "$dir" "${sim_options[@]}" >"$dir/sim.log" 2>&1 &
  sim=$!
  local deadline=$((SECONDS + 20))
  until grep -q "^port:" "$dir/sim.log"; do
    [ $SECONDS -lt $deadline ] || { cat "$dir/sim.log"; echo "FAIL: $name: no simulator"; return 1; }
    sleep 0.1
  done
  (cd "$dir" && LD_LIBRARY_PATH="$libdir" "$kiosk" "$@" >kiosk.log 2>&1)
  kill $sim 2>/dev/null || true
  wait $sim 2>/dev/null || true
}
said() { grep -qE "^[0-9.]+ $2" "$prefix/$1/kiosk.log"; }
show() { echo "-- kiosk, $1:"; sed 's/^/   /' "$prefix/$1/kiosk.log"; }
cat >"$prefix/cut.scn" <<SCN
0      input-lost-delay 30
0      cut-off-delay 5
0      wait-for-round
5      cut
+45    stop
SCN
kiosk_story silent --silent -- --seconds 14 ./dev/ttyS0 &
s1=$!
kiosk_story cut --scenario "$prefix/cut.scn" -- --margin 20 --seconds 70 ./dev/ttyS0 \
  sh -c 'date +%s.%N >shutdown-ran' &
s2=$!
kiosk_story unplug --scenario unplug -- --seconds 80 ./dev/ttyS0 &
s3=$!
wait $s1 && wait $s2 && wait $s3 || { echo "FAIL: a kiosk story did not run"; exit 1; }
show silent; show cut; show unplug
fail_kiosk() { echo "FAIL: kiosk, $1"; exit 1; }
# A silent module leaves the record at its start values ("dcin" 0, delays
# 0): no outage, no runtime, no shutdown.
said silent "waiting for the module's values" && said silent "module silent: no answer for 10 s: reconnecting" ||
  fail_kiosk "silent: no wait and no silence said"
! said silent "on (line|battery)|shutdown" || fail_kiosk "silent: start values taken for readings"
# The power cut: on line first, then the countdown from the ride-through
# (30 s + 5 s) to the margin, the command once, its exit.
[ "$(grep -oE "(waiting for the module's values|on line|on battery)" "$prefix/cut/kiosk.log" | uniq | head -3 | tr '\n' ';')" = \
  "waiting for the module's values;on line;on battery;" ] || fail_kiosk "cut: not waiting, on line, on battery"
said cut "on line: runtime 35 s$" && said cut "on battery: runtime 35 s$" || fail_kiosk "cut: no ride-through of 35 s"
countdown=$(sed -nE 's/^[0-9.]+ on battery: runtime ([0-9]+) s$/\1/p' "$prefix/cut/kiosk.log" | head -30 | tr '\n' ' ')
sort -nrc <<<"$(tr ' ' '\n' <<<"$countdown" | sed '/^$/d')" 2>/dev/null || fail_kiosk "cut: the runtime rose: $countdown"
# (Looked at once a second, the runtime may pass 20 between two looks.)
[ "$(grep -cE "shutdown: runtime (1[89]|20) s, at most the 20 s needed: running: sh -c date" "$prefix/cut/kiosk.log")" = 1 ] ||
  fail_kiosk "cut: the shutdown not said once at 20 s"
said cut "shutdown command exited with 0$" && [ -s "$prefix/cut/shutdown-ran" ] || fail_kiosk "cut: the command did not run"
# The unplug: the hang-up seen, the retry (a new device object), the module again.
said unplug "port hung up: ./dev/ttyS0( is gone)?: reconnecting" || fail_kiosk "unplug: no hang-up"
[ "$(grep -cE "^[0-9.]+ connected to ./dev/ttyS0$" "$prefix/unplug/kiosk.log")" = 2 ] || fail_kiosk "unplug: not connected again"
sed -n '/port hung up/,$p' "$prefix/unplug/kiosk.log" | grep -qE "^[0-9.]+ on line: runtime 125 s$" ||
  fail_kiosk "unplug: no runtime after the reconnect"
echo "kiosk: no start value read, a power cut shut down at 20 s, an unplug reconnected"

# Against the driver's battery.runtime, with the real NUT (root, nut-server).
sandbox=$src/tools/nut-driver/tests/nut_sandbox.sh
"$sandbox" "$build/tools/nut-driver" "$build/tools/hbxtq-sim/hbxtq-sim" \
  "$build/tools/hbxtq-monitor/hbxtq-monitor" kiosk "$kiosk" "$libdir" && rc=0 || rc=$?
[ $rc = 0 ] || [ $rc = 77 ] || { echo "FAIL: the kiosk against the driver"; exit 1; }
echo "install ok: $libdir"
