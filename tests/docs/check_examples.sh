#!/usr/bin/env bash
# The example configurations that hbxtq-tools ships in its docs are read by
# the programs they are for, without a complaint: promtool checks
# prometheus.yml and, through its rule_files, the shipped alert rules; NUT's
# own upsmon reads the upsmon.conf lines. (The driver reads the ups.conf
# section in its configuration test.)
# usage: check_examples.sh SOURCE-DIR     exit 77: promtool or upsmon missing, or not root
set -euo pipefail
src=$(cd "$1" && pwd)
examples=$src/examples/config
tmp=$(mktemp -d /tmp/hbxtq-examples-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
PROMTOOL=$(command -v promtool || true) UPSMON=/lib/nut/upsmon
[ -n "$PROMTOOL" ] && [ -x "$UPSMON" ] && [ "$(id -u)" -eq 0 ] || { echo "skip: needs promtool, upsmon and root"; exit 77; }

# The rules where the package puts them are the source's here.
sed "s|/usr/share/hbxtq/prometheus/hbxtq-alerts.yml|$src/tools/prometheus/hbxtq-alerts.yml|" \
  "$examples/prometheus.yml" >"$tmp/prometheus.yml"
grep -q "$src/tools/prometheus/hbxtq-alerts.yml" "$tmp/prometheus.yml" ||
  fail "prometheus.yml names no /usr/share/hbxtq/prometheus/hbxtq-alerts.yml"
out=$("$PROMTOOL" check config "$tmp/prometheus.yml" 2>&1) || { echo "$out"; fail "promtool check config"; }
grep -q "SUCCESS: 1 rule files found" <<<"$out" || { echo "$out"; fail "promtool found no rule file"; }
echo "prometheus.yml: $(grep -c SUCCESS <<<"$out") checks passed"

# upsmon as root reads its file, owned as Debian has it, and tells each
# directive it does not know. It writes its PID file to /run/nut whatever the
# environment says: a private /run/nut keeps the machine's out of it. The
# upsd it names is not there; upsmon says so and goes on, until the timeout.
install -m 0640 -g nut "$examples/upsmon.conf" "$tmp/upsmon.conf"
out=$(NUT_CONFPATH=$tmp timeout 3 unshare -m sh -c \
  'mount -t tmpfs tmpfs /run/nut && chgrp nut /run/nut && chmod 0770 /run/nut && exec "$0" -D -F' \
  "$UPSMON" 2>&1 || true)
grep -q "UPS: dcups@localhost (primary)" <<<"$out" || { echo "$out"; fail "upsmon did not read the MONITOR line"; }
! grep -qi "invalid directive\|unable to\|error" <<<"$out" || { echo "$out"; fail "upsmon complained"; }
echo "upsmon.conf: $(grep -cv '^#\|^$' "$examples/upsmon.conf") lines read without a complaint"
