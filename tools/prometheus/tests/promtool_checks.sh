#!/usr/bin/env bash
# The shipped alert rules and the metrics they read, checked by Debian's
# promtool (package prometheus):
#   rules         promtool check rules: the file is valid, every expression parses
#   tests         promtool test rules: series in, alerts out (hbxtq-alerts-test.yml)
#   monitor-file  promtool check metrics on the file the monitor writes for the
#                 built-in simulator: what node_exporter serves passes the linter
# usage: promtool_checks.sh CHECK RULES-DIR MONITOR
# Exit 0 passed, 1 failed, 77 skipped (no promtool).
set -euo pipefail
check=$1 dir=$2 monitor=$3
command -v promtool >/dev/null || { echo "SKIP: promtool missing (Debian's prometheus package)"; exit 77; }

case $check in
  rules) promtool check rules "$dir/hbxtq-alerts.yml" ;;
  tests) promtool test rules "$dir/tests/hbxtq-alerts-test.yml" ;;
  monitor-file)
    tmp=$(mktemp -d /tmp/hbxtq-promtool.XXXXXX)
    trap 'rm -rf "$tmp"' EXIT
    # A power cut (DC input lost 5 s into the story): the file holds every value
    # and the counted emergency.
    (cd "$tmp" && timeout 90 "$monitor" --prom hbxtq.prom --seconds 35 >monitor.log 2>&1) ||
      { cat "$tmp/monitor.log"; echo "FAIL: the monitor exited $?"; exit 1; }
    cat "$tmp/hbxtq.prom"
    grep -q '^hbxtq_capacity_ratio ' "$tmp/hbxtq.prom" || { echo "FAIL: no capacity in the file"; exit 1; }
    grep -q '^hbxtq_emergencies_total{code="0",text="DC-IN is Losted"} 1$' "$tmp/hbxtq.prom" ||
      { echo "FAIL: the power cut is not counted"; exit 1; }
    report=$(promtool check metrics <"$tmp/hbxtq.prom" 2>&1) || { echo "$report"; echo "FAIL: promtool check metrics"; exit 1; }
    [ -z "$report" ] || { echo "$report"; echo "FAIL: promtool check metrics has remarks"; exit 1; }
    ;;
  *) echo "unknown check $check"; exit 2 ;;
esac
echo "PASS: $check"
