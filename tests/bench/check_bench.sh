#!/usr/bin/env bash
# scripts/bench runs every benchmark and writes what docs/benchmarks.md
# shows: run it quickly, into a folder of its own, and look at each output.
#   check_bench.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
src=$1 build=$2
out=$(mktemp -d /tmp/hbxtq-bench-check.XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Started from elsewhere, with a relative output folder: the script and the
# benchmarks must not lose it in a working folder of their own.
cd "$out" || fail "cannot enter $out"
HBXTQ_BENCH_BUILD=$build HBXTQ_BENCH_OUT=results HBXTQ_BENCH_JOBS=4 \
  "$src/scripts/bench" --quick >"$out/figures.txt" 2>&1 && rc=0 || rc=$?
if [ $rc != 0 ]; then
  cat "$out/figures.txt"
  fail "scripts/bench --quick exited $rc"
fi
cat "$out/figures.txt"

for step in bench_decode bench_idle bench_sim_idle bench_monitor bench_monitor_idle bench_driver_idle \
  bench_emergency bench_tap bench_driver_memory bench_nut_driver bench_nut_startup bench_nut_restart; do
  grep -q "^==== $step\$" "$out/figures.txt" || fail "no $step in the figures"
done
grep -q "module / driver: " "$out/figures.txt" || fail "bench_sim_idle printed no comparison"
grep -q "mean CPU .* resident" "$out/figures.txt" || fail "bench_monitor printed no summary"
[ "$(grep -c " the whole monitor  *[0-9.]* *[0-9.]* ms$" "$out/figures.txt")" = 2 ] ||
  fail "bench_monitor_idle printed no wake-ups of the human and the JSON monitor"
grep -q "^the relay adds: .* ms to the line" "$out/figures.txt" || fail "bench_tap printed no relay figure"
grep -q "^  the whole driver  *[0-9.]* *[0-9.]* ms$" "$out/figures.txt" ||
  fail "bench_driver_idle printed no wake-ups of the driver"
grep -Eq "^  upsdrvctl start returned after .* s$|^bench_nut_startup: skipped" "$out/figures.txt" ||
  fail "bench_nut_startup printed no start-up"
grep -Eq "^  upsmon: COMMBAD [0-9]+, COMMOK [0-9]+, NOCOMM [0-9]+ in 1 restarts$|^bench_nut_restart: skipped" \
  "$out/figures.txt" || fail "bench_nut_restart printed no notifications"
[ "$(grep -c "^CR LF flood .* % of one core$" "$out/figures.txt")" = 2 ] ||
  fail "bench_nut_driver printed no CPU with and without -q"
grep -q "^CR LF module answering the schedule: .* lines per hour$" "$out/figures.txt" ||
  fail "bench_nut_driver printed no log lines per hour"
samples=$out/results/emergency-latency.txt
[ -s "$samples" ] || fail "no samples in $samples"
[ "$(grep -cvE '^[0-9]+\.[0-9]{3}$' "$samples")" = 0 ] || fail "a sample is not a latency in ms"
[ "$(wc -l <"$samples")" = 10 ] || fail "not one sample per emergency"
grep -q '^<svg' "$out/results/emergency-latency.svg" || fail "no picture"
grep -q "picture: $out/results/emergency-latency.svg" "$out/figures.txt" || fail "picture not named"
# A relative --samples file is the caller's, though the benchmark works in
# its port fixture's folder.
"$build/bench/bench_emergency" 3 --samples direct.txt >/dev/null || fail "bench_emergency exited $?"
[ "$(wc -l <"$out/direct.txt")" = 3 ] || fail "no samples in $out/direct.txt"
echo "PASS"
