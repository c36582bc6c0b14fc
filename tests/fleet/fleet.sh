#!/usr/bin/env bash
# A fleet on this machine, with the real programs: machines as network
# namespaces on a bridge the test makes (in a namespace of its own, so this
# machine's network stays as it was), each running a simulated module, the
# NUT driver (started by upsdrvctl, writing its metrics file), upsd on its
# own address and node_exporter's textfile collector; a central namespace
# with a Prometheus server scraping them with the shipped alert rules, and
# upsc asking each upsd over TCP, and upsmon there as a secondary of
# kiosk-1's module, logged in with kiosk-1's read-only user.
#
# The story: kiosk-1 loses its DC input, the adapter of kiosk-2's module is
# pulled out, the last machine loses its DC input too, the other machines go
# on quietly. Prometheus must show the matching alert for those and none for
# the rest, upsc over the network OB for kiosk-1, the secondary upsmon ONBATT
# for kiosk-1 (and no shutdown), and kiosk-2's values must be gone from
# Prometheus (its driver no longer vouches for them) while
# hbxtq_module_answering says 0. Then the last machine goes dark: its module
# triggers its cut-off, its node_exporter stops (the machine's power goes
# with the output); Prometheus must show HbxtqMachineDarkOnBattery in place
# of its alerts. node_exporter starts again once the output went off: the
# machine is told not answering, and its cut-off does not fire anew.
#
#   fleet.sh DRIVER-DIR SIMULATOR RULES [--machines N] [--interval S] [--cuts K]
#
#   --machines N   machines in the fleet, at least 4 (default 4)
#   --interval S   Prometheus' scrape and evaluation interval, whole seconds (default 1)
#   --cuts K       how many machines lose DC input: kiosk-1 and, beyond 1, the
#                  ones after kiosk-2 (default 1; the benchmark's figures)
#
# The rules are the shipped ones with each `for:` cut to 5 s: their durations
# are proved by promtool (tools/prometheus/tests); here the way is tested.
# It prints figures: the time from each module's emergency to its alert being
# active in Prometheus, and the size of a machine's scrape.
# HBXTQ_KEEP=1 keeps the test's folder.
# Exit 0 passed, 1 failed, 77 skipped (root, a program or network namespaces missing).
set -uo pipefail

driver_dir=$1 sim=$2 rules=$3
shift 3
machines=4 interval=1 cuts=1
while [ $# -gt 0 ]; do
  case $1 in
    --machines) machines=$2 ;;
    --interval) interval=$2 ;;
    --cuts) cuts=$2 ;;
    *) echo "unknown option $1"; exit 2 ;;
  esac
  shift 2
done
[[ $machines =~ ^[0-9]+$ && $interval =~ ^[1-9][0-9]*$ && $cuts =~ ^[0-9]+$ ]] &&
  [ "$machines" -ge 4 ] && [ "$machines" -le 50 ] && [ "$cuts" -ge 1 ] && [ "$cuts" -le $((machines - 2)) ] ||
  { echo "--machines 4 to 50, --interval whole seconds, --cuts 1 to machines - 2"; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "FAIL: $*"
  if [ -n "${tmp:-}" ]; then
    for dir in "$tmp"/kiosk-*; do [ -d "$dir" ] && machine_logs "$dir"; done
    tail -n 20 "$tmp/prometheus.log" 2>/dev/null
  fi
  exit 1
}
# shellcheck source=nut_machine.sh
. "$here/nut_machine.sh"

nut_programs_or_skip
PROMETHEUS=$(command -v prometheus) || skip "no prometheus (install prometheus)"
NODE_EXPORTER=$(command -v prometheus-node-exporter) || skip "no node_exporter (install prometheus-node-exporter)"
command -v ip >/dev/null || skip "no ip (install iproute2)"
for p in curl jq python3; do command -v $p >/dev/null || skip "no $p"; done

# ---- The network: a bridge in a namespace of its own, a namespace per machine
net=hbxf$$
central=$net-c
namespaces=()
tmp=$(mktemp -d /tmp/hbxtq-fleet.XXXXXX)
chmod 0755 "$tmp"
pids=()
cleanup() {
  local dir ns pid
  for dir in "$tmp"/kiosk-*; do [ -d "$dir" ] && machine_stop "$dir"; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  # Whatever still runs in the test's namespaces is the test's own.
  for ns in "${namespaces[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  if [ -n "${HBXTQ_KEEP:-}" ]; then echo "kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT

switch=$net-sw
out=$(ip netns add "$switch" 2>&1) || skip "network namespaces are not allowed here: $out"
namespaces+=("$switch")
ip -n "$switch" link set lo up
out=$(ip -n "$switch" link add br0 type bridge 2>&1) || skip "bridges are not allowed here: $out"
ip -n "$switch" link set br0 up

# join NS ADDRESS: a namespace with eth0 at ADDRESS on the bridge.
join() {
  local ns=$1 addr=$2 port=p${#namespaces[@]}
  ip netns add "$ns" || fail "cannot make namespace $ns"
  namespaces+=("$ns")
  ip -n "$ns" link set lo up
  out=$(ip -n "$ns" link add eth0 type veth peer name "$port" netns "$switch" 2>&1) ||
    skip "virtual ethernet pairs are not allowed here: $out"
  ip -n "$switch" link set "$port" master br0 up
  ip -n "$ns" addr add "$addr/24" dev eth0
  ip -n "$ns" link set eth0 up
}
# Addresses of the range set aside for testing networks, seen only in here.
address() { echo "198.18.0.$((10 + $1))"; }
join "$central" 198.18.0.1

# ---- The machines -------------------------------------------------------------
# Sanitizer reports of the drivers and of the simulators land here; any
# report fails the run.
sanitizer_reports_to "$tmp/reports"

# The story's moment, on each module's clock (it starts with the driver's
# first query): time enough for every driver to answer a full round and for
# Prometheus to see the fleet quiet.
story=60
cat >"$tmp/cut.scn" <<SCN
# DC input lost, for longer than the test (no cut-off)
0     input-lost-delay 360
$story    cut
SCN
# The machine that goes dark: its cut-off comes once the story's alerts are
# in, even with Prometheus' 15 s intervals; its output goes off 10 s later.
dark_delay=$((30 + 3 * interval))
cat >"$tmp/dark.scn" <<SCN
# DC input lost, the cut-off $dark_delay s later, the output off 10 s after it
0     input-lost-delay $dark_delay
0     cut-off-delay 10
$story    cut
SCN
cat >"$tmp/unplug.scn" <<SCN
# The adapter pulled out, not plugged back
$story    unplug
SCN

# What each machine's module does: cut, unplug, dark or nothing.
role() {
  if [ "$1" -eq 2 ]; then echo unplug
  elif [ "$1" -eq "$machines" ]; then echo dark
  elif [ "$1" -eq 1 ] || { [ "$1" -gt 2 ] && [ "$1" -le $((cuts + 1)) ]; }; then echo cut
  else echo quiet; fi
}

# node_exporter of machine DIR at ADDRESS, its PID in DIR/node_exporter.pid.
node_exporter_start() {
  on_exec "$1" "$NODE_EXPORTER" --web.listen-address="$2:9100" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$1/textfile" >>"$1/node_exporter.log" 2>&1 &
  pids+=($!)
  echo $! >"$1/node_exporter.pid"
}

started=$(date +%s.%N)
for k in $(seq 1 "$machines"); do
  dir=$tmp/kiosk-$k ns=$net-m$k addr=$(address "$k")
  join "$ns" "$addr"
  machine_init "$dir" "$addr" 3493 "$ns"
  scenario=()
  case $(role "$k") in
    cut) scenario=(--scenario "$tmp/cut.scn") ;;
    unplug) scenario=(--scenario "$tmp/unplug.scn") ;;
    dark) scenario=(--scenario "$tmp/dark.scn") ;;
  esac
  date +%s.%N >"$dir/sim-started"
  machine_module "$dir" dcups "${scenario[@]}" --wait-for-host --trace "$dir/trace"
  # Its runtime (the delays' 40 s) is below any margin: no LB from that.
  [ "$(role "$k")" != dark ] || echo "  runtimelow = 0" >>"$dir/etc/ups.conf"
  machine_start "$dir"
  node_exporter_start "$dir" "$addr"
done

# ---- The central machine: Prometheus with the shipped rules ----------------
sed -E 's/^( +for: ).*/\15s/' "$rules" >"$tmp/rules.yml"
{
  cat <<CONF
global:
  scrape_interval: ${interval}s
  evaluation_interval: ${interval}s
rule_files:
  - $tmp/rules.yml
scrape_configs:
  - job_name: node
    # Alerts name the machine, not its address.
    relabel_configs:
      - source_labels: [machine]
        target_label: instance
    static_configs:
CONF
  for k in $(seq 1 "$machines"); do
    echo "      - targets: ['$(address "$k"):9100']"
    echo "        labels: {machine: kiosk-$k}"
  done
} >"$tmp/prometheus.yml"
ip netns exec "$central" "$PROMETHEUS" --config.file="$tmp/prometheus.yml" \
  --storage.tsdb.path="$tmp/prometheus-data" --web.listen-address=198.18.0.1:9090 \
  >"$tmp/prometheus.log" 2>&1 &
pids+=($!)
api=http://198.18.0.1:9090/api/v1
central_curl() { ip netns exec "$central" curl -sf --max-time 5 "$@"; }
wait_for 60 central_curl http://198.18.0.1:9090/-/ready || fail "Prometheus is not ready"
query() { central_curl --data-urlencode "query=$1" "$api/query" | jq -r '.data.result[] | "\(.metric.instance) \(.value[1])"'; }
# Every alert, pending or firing: NAME INSTANCE STATE, one a line, sorted.
alerts() { central_curl "$api/alerts" | jq -r '.data.alerts[] | "\(.labels.alertname) \(.labels.instance) \(.state)"' | sort; }

# ---- The central machine's upsmon: a secondary of kiosk-1's module ----------
# It logs in with kiosk-1's read-only user, as a machine that shares the
# module's output does (docs/fleet.md), and records every notification.
UPSMON=/lib/nut/upsmon
[ -x "$UPSMON" ] || skip "NUT program missing: $UPSMON"
command -v unshare >/dev/null || skip "no unshare (upsmon needs a private /run/nut)"
watch=$tmp/central
mkdir -p "$watch"
chown root:nut "$watch"
chmod 0770 "$watch"
cat >"$watch/notify.sh" <<SH
#!/bin/sh
echo "\$NOTIFYTYPE \$UPSNAME" >>"$watch/notified"
SH
cat >"$watch/shutdown.sh" <<SH
#!/bin/sh
touch "$watch/shutdown-ran"
SH
chmod 0755 "$watch/notify.sh" "$watch/shutdown.sh"
{
  echo "MONITOR dcups@$(address 1) 1 fleet fleet-watch secondary"
  echo "SHUTDOWNCMD \"$watch/shutdown.sh\""
  echo "NOTIFYCMD \"$watch/notify.sh\""
  # Recorded, never written to every terminal of this machine.
  for type in ONLINE ONBATT LOWBATT FSD COMMOK COMMBAD SHUTDOWN REPLBATT NOCOMM NOPARENT; do
    echo "NOTIFYFLAG $type EXEC"
  done
  echo "POLLFREQ 1"
  echo "POLLFREQALERT 1"
  echo "POWERDOWNFLAG $watch/killpower"
} >"$watch/upsmon.conf"
chown root:nut "$watch/upsmon.conf"
chmod 0640 "$watch/upsmon.conf"
# upsmon writes its PID file to /run/nut whatever the environment says. It
# starts once every module answers: before that it would rightly say so.
start_secondary() {
  ip netns exec "$central" env NUT_CONFPATH="$watch" NUT_STATEPATH="$watch" unshare -m sh -c \
    'mount -t tmpfs tmpfs /run/nut && chgrp nut /run/nut && chmod 0770 /run/nut && exec "$0" -D' \
    "$UPSMON" >"$tmp/upsmon.log" 2>&1 &
  pids+=($!)
}

# ---- Before the story: every module answers, no alert -----------------------
quiet() { [ "$(query 'count(hbxtq_module_answering == 1)' | cut -d' ' -f2)" = "$machines" ] && [ -z "$(alerts)" ]; }
ready_by=$(python3 -c "print(int($story - 5 - ($(date +%s.%N) - $started)))")
wait_for "$ready_by" quiet ||
  fail "the fleet was not quiet before the story began: $(query 'hbxtq_module_answering' | tr '\n' ' '); alerts: $(alerts | tr '\n' ' ')"
echo "quiet: every module answers, no alert ($(python3 -c "print(round($(date +%s.%N) - $started, 1))") s after the start)"
for k in $(seq 1 "$machines"); do
  ip netns exec "$central" upsc "dcups@$(address "$k")" ups.status 2>&1 | grep -qw OL ||
    fail "upsc over the network: kiosk-$k is not OL before the story"
done
start_secondary

# ---- The story ----------------------------------------------------------------
expected=$(for k in $(seq 1 "$machines"); do
  case $(role "$k") in
    cut | dark) echo "HbxtqOnBattery kiosk-$k firing" ;;
    unplug) echo "HbxtqModuleNotAnswering kiosk-$k firing" ;;
  esac
done | sort)
deadline=$((SECONDS + story + 90))
until [ "$(alerts)" = "$expected" ]; do
  [ $SECONDS -lt $deadline ] || fail "alerts are: $(alerts | tr '\n' ';') not: $(tr '\n' ';' <<<"$expected")"
  sleep 0.5
done
echo "alerts:"
sed 's/^/  /' <<<"$expected"

# NUT over the network tells the same: kiosk-1 on battery, kiosk-2's data
# stale, the quiet ones on line.
for k in $(seq 1 "$machines"); do
  # (upsc says "Init SSL without certificate database" on standard error too)
  shown=$(ip netns exec "$central" upsc "dcups@$(address "$k")" ups.status 2>&1 | grep -v '^Init SSL')
  case $(role "$k") in
    cut) [[ " $shown " == *" OB "* ]] || fail "upsc: kiosk-$k is '$shown', not OB" ;;
    unplug) [ "$shown" = "Error: Data stale" ] || fail "upsc: kiosk-$k is '$shown', not stale" ;;
    quiet) [[ " $shown " == *" OL "* ]] || fail "upsc: kiosk-$k is '$shown', not OL" ;;  # CHRG too
    dark) continue ;;  # its story goes on below
  esac
  echo "upsc dcups@$(address "$k") ups.status: $shown"
done

# The secondary heard kiosk-1 go on battery, and nothing that would shut its
# machine down: OB without LB is no reason.
wait_for 20 grep -qx "ONBATT dcups@$(address 1)" "$watch/notified" ||
  fail "upsmon (secondary) was not told kiosk-1 is on battery: $(tr '\n' ';' <"$watch/notified" 2>/dev/null); $(tail -n 5 "$tmp/upsmon.log")"
! grep -qE "^(LOWBATT|FSD|SHUTDOWN|COMMBAD|NOCOMM) " "$watch/notified" && [ ! -e "$watch/shutdown-ran" ] ||
  fail "upsmon (secondary) was told: $(tr '\n' ';' <"$watch/notified")"
echo "upsmon secondary of kiosk-1 (read-only user): $(tr '\n' ' ' <"$watch/notified")"

# kiosk-2's driver no longer vouches for the module's values: Prometheus has
# none of them, and the reason.
[ "$(query 'hbxtq_module_answering{instance="kiosk-2"}')" = "kiosk-2 0" ] || fail "kiosk-2 is not 'not answering'"
[ -z "$(query 'hbxtq_capacity_ratio{instance="kiosk-2"}')" ] || fail "kiosk-2's capacity is still served"
[ -n "$(query 'hbxtq_capacity_ratio{instance="kiosk-1"}')" ] || fail "kiosk-1's capacity is missing"

# ---- Figures ------------------------------------------------------------------
echo "figures ($machines machines, scrape and evaluation every $interval s, the rules' for: 5 s):"
central_curl "$api/alerts" >"$tmp/alerts.json"
for k in $(seq 1 "$machines"); do
  dir=$tmp/kiosk-$k
  case $(role "$k") in cut) what="EMSD0" alert=HbxtqOnBattery ;; unplug) what="unplug" alert=HbxtqModuleNotAnswering ;; *) continue ;; esac
  # The trace's clock starts with the simulator: its first column is seconds since then.
  at=$(grep -a -m1 -E "^ *[0-9.]+ (< $what|\* +[0-9.]+ $what)" "$dir/trace" | awk '{print $1}')
  [ -n "$at" ] || fail "no $what in kiosk-$k's trace"
  python3 - "$tmp/alerts.json" "$tmp/rules.yml" "$alert" "kiosk-$k" "$(cat "$dir/sim-started")" "$at" "$what" \
    "$interval" <<'PY' | tee -a "$tmp/latencies"
import datetime, json, math, re, sys
alerts, rules, name, instance, what = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[7]
event, interval = float(sys.argv[5]) + float(sys.argv[6]), float(sys.argv[8])
# Pending from activeAt, firing at the first evaluation once its `for:` has passed.
block = re.search(r"- alert: %s\n(.*?)(\n +- alert:|\Z)" % name, open(rules).read(), re.S).group(1)
wait = re.search(r"\n +for: (\d+)s", block)
wait = math.ceil(int(wait.group(1)) / interval) * interval if wait else 0
for a in json.load(open(alerts))["data"]["alerts"]:
    if a["labels"]["alertname"] == name and a["labels"]["instance"] == instance:
        whole, _, frac = a["activeAt"].rstrip("Z").partition(".")
        active = datetime.datetime.fromisoformat(whole).replace(tzinfo=datetime.timezone.utc).timestamp()
        active += float("0." + frac) if frac else 0
        print("  %s: %s firing %.1f s after the module's %s (pending from %.1f s)"
              % (instance, name, active + wait - event, what, active - event))
PY
done
# Over all machines that lost DC input (the benchmark's --cuts).
awk '/HbxtqOnBattery firing/ { print $4 }' "$tmp/latencies" | sort -n | awk '
  { v[NR] = $1; sum += $1 }
  END { if (NR > 1) printf "  HbxtqOnBattery after EMSD0, %d machines: min %.1f s, median %.1f s, mean %.1f s, max %.1f s\n",
        NR, v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), sum / NR, v[NR] }'
for k in 1 2; do
  dir=$tmp/kiosk-$k
  scrape=$(ip netns exec "$central" curl -sf --max-time 5 "http://$(address "$k"):9100/metrics")
  file=$(cat "$dir"/textfile/*.prom)
  echo "  kiosk-$k scrape: $(wc -c <<<"$scrape") bytes, $(grep -vc '^#' <<<"$scrape") samples;" \
    "of them the module's file: $(wc -c <<<"$file") bytes, $(grep -vc '^#' <<<"$file") samples"
done

# ---- A machine goes dark on battery, and comes back -------------------------
dark=kiosk-$machines
dir=$tmp/$dark
alert_is() { alerts | grep -qx "$1 $dark $2"; }
# Its cut-off fires while the machine is up, its output still on.
wait_for $((dark_delay + 30 + 4 * interval)) alert_is HbxtqCutOffTriggered firing ||
  fail "no HbxtqCutOffTriggered for $dark: $(alerts | tr '\n' ';')"
# Its power goes with the output: node_exporter stops, the driver writes on.
stopped=$(date +%s.%N)
kill "$(cat "$dir/node_exporter.pid")"
wait "$(cat "$dir/node_exporter.pid")" 2>/dev/null
dark_alerts() { [ "$(alerts | grep " $dark ")" = "HbxtqMachineDarkOnBattery $dark firing" ]; }
wait_for $((30 + 10 * interval)) dark_alerts ||
  fail "$dark dark on battery: its alerts are '$(alerts | grep " $dark " | tr '\n' ';')'"
echo "$dark dark on battery: HbxtqMachineDarkOnBattery firing $(python3 -c "print(round($(date +%s.%N) - $stopped, 1))") s" \
  "after its node_exporter stopped (for: 5 s), its other alerts gone"
wait_for 60 grep -q '^hbxtq_module_answering{ups="dcups"} 0$' "$dir"/textfile/*.prom ||
  fail "$dark's output did not go off: $(grep answering "$dir"/textfile/*.prom)"
# Back after its output went off: what it is now (not answering), and no
# cut-off told anew as to come.
node_exporter_start "$dir" "$(address "$machines")"
deadline=$((SECONDS + 30 + 10 * interval))
until alert_is HbxtqModuleNotAnswering firing; do
  [ $SECONDS -lt $deadline ] || fail "$dark back: its alerts are '$(alerts | grep " $dark " | tr '\n' ';')'"
  ! alerts | grep -q "^HbxtqCutOffTriggered $dark " || fail "$dark back: HbxtqCutOffTriggered fired anew"
  sleep 0.5
done
[ "$(alerts | grep " $dark ")" = "HbxtqModuleNotAnswering $dark firing" ] ||
  fail "$dark back: its alerts are '$(alerts | grep " $dark " | tr '\n' ';')'"
echo "$dark back after its output went off: HbxtqModuleNotAnswering, no cut-off anew"

# ---- The end: every driver stops cleanly, no sanitizer had anything to say --
for k in $(seq 1 "$machines"); do machine_stop "$tmp/kiosk-$k"; done
sanitizer_reports "$tmp/reports" && fail "sanitizer reports"
echo "PASS: fleet of $machines"
