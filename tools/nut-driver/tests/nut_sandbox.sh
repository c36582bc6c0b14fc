#!/usr/bin/env bash
# The driver in a sandbox with the real NUT: the simulator plays the module,
# the real upsdrvctl starts the driver, the real upsd serves it on loopback,
# and the real upsc, upsrw and upsmon are the clients. Every run has its own
# temporary folders, section name and port.
#
#   nut_sandbox.sh DRIVER-DIR SIMULATOR MONITOR CASE [SCENARIO|TRACE]
#
# The case story plays the shipped SCENARIO as it is, start to stop, and
# checks that a NUT client saw its whole story; the case replay plays a
# recorded TRACE (hbxtq-sim --replay) to its end and checks the same; the
# case round-trip first records the shipped SCENARIO through hbxtq-sim --tap
# next to the monitor, then replays that recording to the driver.
#
# Exit 0 passed, 1 failed, 77 skipped (a NUT program or root is missing).
set -uo pipefail

driver_dir=$1 sim=$2 monitor=$3 case=$4 scenario=${5:-}
section="hbx-${case}-$$"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; dump_logs; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "the sandbox runs as root (the driver drops to user nut)"
id nut >/dev/null 2>&1 || skip "no user nut (Debian's nut-server makes it)"
UPSDRVCTL=$(command -v upsdrvctl || echo /sbin/upsdrvctl)
UPSD=/lib/nut/upsd
UPSMON=/lib/nut/upsmon
for p in "$UPSDRVCTL" "$UPSD" "$(command -v upsc)" "$(command -v upsrw)"; do
  [ -x "$p" ] || skip "NUT program missing: ${p:-upsc/upsrw} (install nut-server and nut-client)"
done

tmp=$(mktemp -d /tmp/hbxtq-nut.XXXXXX)
chmod 0755 "$tmp"
conf=$tmp/etc state=$tmp/state
mkdir -p "$conf" "$state"
chown root:nut "$conf" "$state"
chmod 0750 "$conf"
chmod 0770 "$state"
export NUT_CONFPATH=$conf NUT_STATEPATH=$state
# Sanitizer reports of the driver and of the simulator land here; any
# report fails the run.
. "$(dirname "$0")/../../../tests/support/sanitizer_reports.sh"
sanitizer_reports_to "$tmp/reports"

pids=()
cleanup() {
  for s in "$section" "$section-b"; do  # (a case may run a second section)
    NUT_CONFPATH=$conf NUT_STATEPATH=$state timeout 20 "$UPSDRVCTL" stop "$s" >/dev/null 2>&1
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

dump_logs() {
  for f in "$tmp"/*.log; do
    [ -f "$f" ] || continue
    echo "---- $(basename "$f")"
    tail -n 40 "$f"
  done
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ups="$section@127.0.0.1:$port"

# The driver opens the port as nut: every slave is nut's, the one after a
# plug-back too.
start_sim() {
  "$sim" --dir "$state" --slave-owner nut "$@" >"$tmp/sim.log" 2>&1 &
  sim_pid=$!
  pids+=($sim_pid)
  wait_for 10 grep -q '^port:' "$tmp/sim.log" || fail "the simulator did not start"
}

write_conf() {
  cat >"$conf/ups.conf" <<CONF
maxstartdelay = 20
driverpath = $driver_dir
[$section]
  driver = hbxtq
  port = ./dev/ttyS0
  desc = "HBX-TQ in a sandbox"
  $*
CONF
  cat >"$conf/upsd.conf" <<CONF
LISTEN 127.0.0.1 $port
CONF
  cat >"$conf/upsd.users" <<CONF
[admin]
  password = sandbox-admin
  actions = SET
  instcmds = ALL
[watcher]
  password = sandbox-watch
  upsmon primary
CONF
  chown root:nut "$conf"/*
  chmod 0640 "$conf"/*
}

start_nut() {
  without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/upsdrvctl.log" 2>&1 ||
    fail "upsdrvctl start returned $?"
  "$UPSD" -F >"$tmp/upsd.log" 2>&1 &
  pids+=($!)
  wait_for 20 upsc -l "127.0.0.1:$port" || fail "upsd does not answer on port $port"
}

# The simulator (with the options given), the driver and upsd, until upsc
# serves the module on line.
start_serving() {
  start_sim "$@"
  write_conf
  start_nut
  expect $fresh_limit has ups.status OL
}

# upsc's value of $1, or nothing while the data is stale.
value() { upsc "$ups" "$1" 2>/dev/null; }
is() { [ "$(value "$1")" = "$2" ]; }
has() { [[ " $(value "$1") " == *" $2 "* ]]; }
# Whether upsd lists $1 as writable: the driver takes settings once every
# value is the module's, a few seconds after ups.status.
writable() { [[ $(upsrw "$ups" 2>/dev/null) == *"[$1]"* ]]; }
# (upsc fails while the data is stale, so its output is looked at, not piped.)
stale() { [[ $(upsc "$ups" 2>&1) == *"Data stale"* ]]; }
expect() { wait_for "$1" "${@:2}" || fail "waited $1 s for: ${*:2} (upsc: $(upsc "$ups" 2>&1 | tr '\n' ' '))"; }

# Whether NUT variable $1 shows the simulator's last answer to query $2,
# scaled by $3 (a factor, or "kelvin" for tenths of a kelvin), within $4
# (default: the same to the hundredth).
agrees() {
  local hex shown
  hex=$(grep -a "< $2:" "$tmp/trace" | tail -n 1 | sed -E "s/.*< $2:([0-9A-Fa-f]+).*/\1/")
  shown=$(value "$1")
  [ -n "$hex" ] && [ -n "$shown" ] || return 1
  awk -v raw=$((16#$hex)) -v scale="$3" -v shown="$shown" -v within="${4:-0.0051}" 'BEGIN {
    want = scale == "kelvin" ? (raw * 10 - 27315) / 100 : raw * scale
    d = want - shown; if (d < 0) d = -d
    exit !(d < within) }'
}

# Whether process $1 runs (a zombie waiting for its parent to reap it does not).
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}

# A new driver serves after $1, in place of PID $2: its PID file names it,
# the old one is gone, it alone runs for the section, and its socket answers.
serves() {
  local sock=$state/hbxtq-$section pid
  pid=$(cat "$sock.pid" 2>/dev/null) || fail "$1: no PID file"
  [ "$pid" != "$2" ] || fail "$1: the PID file still names the old driver $2"
  alive "$pid" || fail "$1: the driver $pid in the PID file does not run"
  alive "$2" && fail "$1: the old driver $2 still runs"
  [ "$(pgrep -c -f -- "hbxtq -a $section\$")" = 1 ] || fail "$1: $(pgrep -a -f -- "hbxtq -a $section")"
  [ "$(printf 'PING\n' | timeout 5 socat -t 2 - "UNIX-CONNECT:$sock" 2>&1)" = PONG ] ||
    fail "$1: the socket does not answer PING"
}

# The driver's log file (upsdrvctl runs it without syslog): whether a line
# holding $1 is there, time-stamped, at level $2.
log=$state/hbxtq-$section.log
stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} hbxtq\[[0-9]+\] '
logged() { grep -F -- "$1" "$log" | grep -Eq "${stamp}$2: "; }
# "SECONDS LEVEL: TEXT" for each line of the log that holds one of the
# texts given, SECONDS of the day by its time stamp.
log_lines() {
  local args=() text
  for text; do args+=(-e "$text"); done
  grep -F "${args[@]}" "$log" | sed -E 's/^[0-9-]+ ([0-9]+):([0-9]+):([0-9.]+) hbxtq\[[0-9]+\] /\1 \2 \3 /' |
    awk '{ s = $1 * 3600 + $2 * 60 + $3; $1 = $2 = $3 = ""; sub(/^ +/, ""); print s, $0 }'
}
# Whether the "SECONDS ..." lines on standard input are at least $1 s apart.
apart() { awk -v at_least="$1" 'NR > 1 { d = $1 - last; if (d < 0) d += 86400; if (d < at_least) exit 1 } { last = $1 }'; }

# Runs a command where /dev/log is no syslog socket (hidden in a mount
# namespace of its own when the machine has one).
without_syslog() {
  if [ -e /dev/log ]; then
    unshare -m sh -c 'mount --bind /dev/null /dev/log && exec "$@"' sh "$@"
  else
    "$@"
  fi
}

# upsmon needs a /run/nut of its own.
need_upsmon() {
  [ -x "$UPSMON" ] || skip "NUT program missing: $UPSMON"
  command -v unshare >/dev/null || skip "unshare missing (upsmon needs a private /run/nut)"
}

# The real upsmon, primary, with POLLFREQ $1, POLLFREQALERT $2, DEADTIME $3
# and FINALDELAY $4 ($upsmon_debug: -DD logs each poll); its shutdown command
# writes the time it ran to $marker, and each notification it makes goes to
# $notified ("SECONDS TYPE").
marker=$tmp/shutdown-ran
notified=$tmp/notify/notified
start_upsmon() {
  cat >"$tmp/shutdown.sh" <<SH
#!/bin/sh
date +%s.%N >"$marker.new" && mv "$marker.new" "$marker"
SH
  # upsmon runs the notify command as nut.
  mkdir -p "$tmp/notify"
  chown nut "$tmp/notify"
  cat >"$tmp/notify.sh" <<SH
#!/bin/sh
echo "\$(date +%s.%N) \$NOTIFYTYPE" >>"$notified"
SH
  chmod 0755 "$tmp/shutdown.sh" "$tmp/notify.sh"
  local flags="" type
  for type in ONLINE ONBATT LOWBATT FSD COMMOK COMMBAD SHUTDOWN REPLBATT NOCOMM NOPARENT; do
    flags+="NOTIFYFLAG $type SYSLOG+EXEC"$'\n'
  done
  cat >"$conf/upsmon.conf" <<CONF
MONITOR $ups 1 watcher sandbox-watch primary
MINSUPPLIES 1
SHUTDOWNCMD "$tmp/shutdown.sh"
NOTIFYCMD "$tmp/notify.sh"
$flags
POLLFREQ $1
POLLFREQALERT $2
DEADTIME $3
FINALDELAY $4
POWERDOWNFLAG $tmp/killpower
CONF
  chown root:nut "$conf/upsmon.conf"
  chmod 0640 "$conf/upsmon.conf"
  # upsmon writes its PID file to /run/nut whatever the environment says.
  unshare -m sh -c 'mount -t tmpfs tmpfs /run/nut && chgrp nut /run/nut && chmod 0770 /run/nut && exec "$0" "$1"' \
    "$UPSMON" "${upsmon_debug:--D}" >"$tmp/upsmon.log" 2>&1 &
  pids+=($!)
}

# The real seconds (since the simulator started) of the $1-th of its own
# steps or changes matching $2 in the trace; fails while there is none.
trace_step() {
  grep -a '^ *[0-9.]* \* ' "$tmp/trace" | grep -a -- "$2" | sed -n "${1}p" | awk '{ print $1; f = 1 } END { exit !f }'
}

# The driver answers a full round within two polling cycles.
fresh_limit=60

# What a NUT client is told at this moment, in the words of a story: stale
# (or no data at all yet), OL, OL ALARM, OB or OB LB.
look() {
  local out st
  out=$(upsc "$ups" 2>&1) || { echo stale; return; }
  st=" $(sed -n 's/^ups.status: //p' <<<"$out") "
  if [[ $st == *" OB "* ]]; then
    [[ $st == *" LB "* ]] && echo "OB LB" || echo OB
  else
    [[ $st == *" ALARM "* ]] && echo "OL ALARM" || echo OL
  fi
}

# Each shipped scenario's story as a NUT client sees it from the first
# fresh data on: the tests' own account, not read from the scenarios. Where
# a scenario's ride-through (DC-in lost delay plus cut-off delay) is at or
# below the driver's margin of 90 s, every outage is LB from its start.
story_of() {
  case $1 in
    normal) echo "OL" ;;
    power-cut) echo "OL,OB,OB LB,OL" ;;  # 1 % a second: empty before the ride-through ends
    long-outage) echo "OL,OB LB,stale" ;;  # a ride-through of 15 s, then silence
    overheat) echo "OL,OL ALARM,OL" ;;
    flapping) echo "OL,OB LB,OL,OB LB,OL,OB LB,OL" ;;  # a ride-through of 65 s
    unplug | silent) echo "OL,stale,OL" ;;
    *) return 1 ;;
  esac
}

# The words OL and OB of a trace: its module's USTG answers (the DC input
# flag) and its emergencies EMSD0 and EMSD6, in order, each change once.
trace_words() {
  grep -a -oE '^ *[0-9.]+ < (USTG:..|EMSD[06])' "$1" | awk '{
    w = $3 ~ /^EMSD0/ ? "OB" : $3 ~ /^EMSD6/ ? "OL" : substr($3, 7, 1) == "1" ? "OL" : "OB"
    if (w != last) { out = out (out == "" ? "" : ",") w; last = w } } END { print out }'
}

# A story as those words: LB and ALARM dropped, stale left out, each change once.
words_of() { tr ',' '\n' <<<"$1" | sed 's/ LB//; s/ ALARM//' | grep -v '^stale$' | uniq | paste -sd, -; }

if [ "$case" = round-trip ]; then
  HBXTQ_SIM=$sim HBXTQ_MONITOR=$monitor PYTHONDONTWRITEBYTECODE=1 \
    python3 "$(dirname "$0")/../../hbxtq-monitor/tests/test_replay.py" record "$scenario" \
    "$tmp/$scenario.trace" >"$tmp/record.log" 2>&1 || { cat "$tmp/record.log"; fail "recording $scenario"; }
  case=replay scenario=$tmp/$scenario.trace
fi

case $case in
  status)
    start_sim --trace "$tmp/trace"
    # NUT's generic keys: the level is the driver's own, the default is a
    # variable the module does not give.
    # A metrics file that is a FIFO, in a folder the driver may write: never
    # replaced, the driver serves on.
    mkdir "$tmp/metrics" && chown nut "$tmp/metrics" && mkfifo "$tmp/metrics/hbxtq.prom"
    write_conf "$(printf 'override.battery.charge.low = 30\n  default.battery.voltage.nominal = 12\n  ignorelb\n  promfile = %s' "$tmp/metrics/hbxtq.prom")"
    start_nut
    expect $fresh_limit has ups.status OL
    [ -p "$tmp/metrics/hbxtq.prom" ] || fail "the driver replaced the FIFO at its promfile"
    if [ -f "$state/hbxtq-$section.log" ]; then  # no syslog: the log is a file
      grep -q "not replacing $tmp/metrics/hbxtq.prom: it is a FIFO, not a regular file" \
        "$state/hbxtq-$section.log" || fail "the refused promfile was not logged"
    fi
    # What upsc shows is what the simulator last answered (its values drift:
    # each check is retried until one answer and one look agree); the
    # battery voltage within its deadband and a step (50 + 4 mV).
    for check in "battery.charge B22 1" "battery.voltage B04 0.001 0.0541" "experimental.battery.life B11 1" \
      "ups.delay.shutdown UCFG 1" "experimental.ups.delay.inputlost UVLG 1" "ups.temperature B03 kelvin"; do
      set -- $check
      expect 15 agrees "$@"
    done
    for pair in "ups.firmware V1.02" "device.model HBX-TQ" "device.type ups" "driver.name hbxtq" \
      "driver.parameter.port ./dev/ttyS0" "battery.charge.low 30" "driver.parameter.lowbatt 30" \
      "battery.voltage.nominal 12"; do
      set -- $pair
      is "$1" "$2" || fail "$1 is '$(value "$1")', not '$2'"
    done
    sock=$state/hbxtq-$section
    [ "$(stat -c '%U:%G %a' "$sock")" = "nut:nut 660" ] || fail "socket is $(stat -c '%U:%G %a' "$sock")"
    pid=$(cat "$sock.pid") || fail "no PID file"
    [ "$(ps -o user= -p "$pid")" = "nut" ] || fail "the driver runs as $(ps -o user= -p "$pid")"
    # With every group of nut's (dialout gives the port on a real machine).
    groups=$(awk '/^Groups:/ { $1 = ""; print }' "/proc/$pid/status" | tr ' ' '\n' | sort -n | xargs)
    [ "$groups" = "$(id -G nut | tr ' ' '\n' | sort -n | xargs)" ] || fail "the driver's groups are $groups"
    ;;
  emergency)
    # The module announces a DC-in loss while its USTG reply still says DC
    # input: the driver shows OB and the alarm at once.
    # Its version text holds a C1 control (CSI in UTF-8): no client sees it.
    start_sim --emergency-every 4 --version "$(printf 'V1\302\2332J')"
    write_conf "override.ups.delay.shutdown = 4"
    start_nut
    expect $fresh_limit has ups.status OL
    is ups.firmware "V1 2J" || fail "ups.firmware is '$(value ups.firmware | od -c)'"
    # An overridden setting is fixed: shown as given, refused to upsrw.
    is ups.delay.shutdown 4 || fail "ups.delay.shutdown is '$(value ups.delay.shutdown)', not 4"
    out=$(upsrw -s ups.delay.shutdown=5 -u admin -p sandbox-admin -w "$ups" 2>&1) &&
      fail "upsrw changed an overridden ups.delay.shutdown: $out"
    # Codes 0 to 6 in turn, one every 4 s: the over-temperature is an
    # alarm, the power cut and the cut-off trigger are OB and LB, not alarms.
    expect 40 has ups.status OB
    expect 40 sh -c "upsc '$ups' ups.alarm 2>/dev/null | grep -q 'Battery Over Temperature'"
    has ups.status ALARM || fail "no ALARM with an alarm: $(value ups.status)"
    for _ in $(seq 60); do  # 30 s of samples, each one look at every variable
      all=$(upsc "$ups" 2>/dev/null)
      alarm=$(sed -n 's/^ups.alarm: //p' <<<"$all")
      [[ $alarm == *"DC-IN is Losted"* || $alarm == *"Cut-Off"* ]] && fail "a power event as an alarm: $alarm"
      [[ $(sed -n 's/^ups.status: //p' <<<"$all") == *ALARM* && -z $alarm ]] && fail "ALARM without ups.alarm"
      sleep 0.5
    done
    ;;
  settings)
    start_serving
    expect 20 writable ups.delay.shutdown
    rw() { upsrw -s "$1" -u admin -p sandbox-admin -w "$ups" 2>&1; }
    out=$(rw ups.delay.shutdown=7) || fail "upsrw ups.delay.shutdown=7: $out"
    expect 5 is ups.delay.shutdown 7
    out=$(rw experimental.ups.delay.inputlost=300) || fail "upsrw inputlost=300: $out"
    expect 5 is experimental.ups.delay.inputlost 300
    out=$(rw ups.delay.shutdown=11) && fail "upsrw accepted 11: $out"
    is ups.delay.shutdown 7 || fail "a refused value changed ups.delay.shutdown"
    # The socket has no access control: the driver checks values itself.
    sock=$state/hbxtq-$section
    reply=$(printf 'SET ups.delay.shutdown "11" TRACKING a1\nSET ups.delay.shutdown "5x" TRACKING a2\nSET ups.status "OB" TRACKING a3\nPING\n' |
      timeout 5 socat -t 2 - "UNIX-CONNECT:$sock" 2>&1)
    for want in "TRACKING a1 2" "TRACKING a2 2" "TRACKING a3 1" "PONG"; do
      grep -qx "$want" <<<"$reply" || fail "driver socket did not answer '$want': $reply"
    done
    # A ride-through at or below runtimelow (60 s + 7 s, 90 s) raises LB on
    # line: the SET is answered with a warning, and the status line says why.
    out=$(rw experimental.ups.delay.inputlost=60) || fail "upsrw inputlost=60: $out"
    expect 5 has ups.status LB
    why="the ride-through (DC-in lost delay plus cut-off delay) of 67 s is at or below runtimelow 90 s"
    wait_for 5 logged "SET experimental.ups.delay.inputlost \"60\": LB on line: $why" warning ||
      fail "the SET that raised LB is not warned of: $(tail -n 5 "$log")"
    said_why() { grep -F -- "LB on line: $why" "$log" | grep -q "notice: ups.status OL LB"; }
    wait_for 5 said_why || fail "the LB on line says no reason: $(grep 'ups.status' "$log" | tail -n 3)"
    ;;
  set-flood)
    start_serving --trace "$tmp/trace"
    expect 20 writable ups.delay.shutdown
    # 1,000 SET VAR through upsd by a user allowed to set: upsd says OK to
    # each at once, the driver keeps one waiting per variable, and the next
    # upsrw is answered within its own wait.
    python3 - "$port" "$section" <<'PY' || fail "the flood of SET VAR through upsd"
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30) as s:
    f = s.makefile("rw")
    for line in ("USERNAME admin", "PASSWORD sandbox-admin"):
        f.write(line + "\n")
        f.flush()
        assert f.readline().strip() == "OK", line
    for i in range(1000):
        f.write("SET VAR %s ups.delay.shutdown %d\n" % (sys.argv[2], 1 + i % 10))
    f.flush()
    answers = [f.readline().strip() for _ in range(1000)]
    refused = [a for a in answers if a != "OK"]
    assert not refused, refused[:3]
PY
    rw() { timeout 60 upsrw -s "$1" -u admin -p sandbox-admin -w "$ups" 2>&1; }
    out=$(rw ups.delay.shutdown=4) || fail "upsrw after 1,000 SET VAR: $out"
    expect 5 is ups.delay.shutdown 4
    # A client that leaves takes its waiting settings along: the second
    # never reaches the module (the worker runs them in order, so it would
    # have run before the upsrw that follows).
    printf 'SET ups.delay.shutdown "9" TRACKING a1\nSET experimental.ups.delay.inputlost "123" TRACKING a2\n' |
      timeout 5 socat -t 0 - "UNIX-CONNECT:$state/hbxtq-$section" >/dev/null 2>&1
    out=$(rw experimental.ups.delay.inputlost=200) || fail "upsrw inputlost=200: $out"
    expect 5 is experimental.ups.delay.inputlost 200
    ! grep -q 'UVLS007b' "$tmp/trace" || fail "the setting of a client that left reached the module"
    # A newer setting of a variable takes the waiting one's place, which is
    # answered 3 (failed) at once: of five in a row at most one runs and one
    # waits, and the last is made. (socat would half-close: a client leaving.)
    python3 - "$state/hbxtq-$section" <<'PY' || fail "replacing waiting settings"
import socket, sys
with socket.socket(socket.AF_UNIX) as c:
    c.settimeout(10)
    c.connect(sys.argv[1])
    c.sendall(b"".join(b'SET ups.delay.shutdown "%d" TRACKING r%d\n' % (2 + i, i) for i in range(1, 6)))
    answers, partial = {}, b""
    while "r5" not in answers:
        partial += c.recv(4096)
        *lines, partial = partial.split(b"\n")
        for line in lines:
            words = line.decode().split()
            if words[:1] == ["TRACKING"]:
                answers[words[1]] = words[2]
print("answers:", answers)
assert answers["r5"] == "0", answers
assert sorted(answers) == ["r1", "r2", "r3", "r4", "r5"], answers
assert list(answers.values()).count("3") >= 3, answers
PY
    expect 5 is ups.delay.shutdown 7
    # A TRACKING id beyond 64 characters is refused with an answer.
    long=$(printf 'i%.0s' $(seq 65))
    reply=$(printf 'SET ups.delay.shutdown "5" TRACKING %s\n' "$long" |
      timeout 5 socat -t 2 - "UNIX-CONNECT:$state/hbxtq-$section" 2>&1)
    grep -qx "TRACKING $long 2" <<<"$reply" || fail "a long TRACKING id was answered: $reply"
    ;;
  crowd)
    start_serving
    expect 20 writable ups.delay.shutdown
    # 40 more clients that never read: the driver takes 16 at once (upsd is
    # one of them) and refuses the others at once; those it took then ask
    # for 2,000 dumps each and are dropped for what they leave unread. upsd
    # is served all along.
    sock=$state/hbxtq-$section
    python3 - "$sock" "$(cat "$sock.pid")" <<'PY' || fail "the crowd of clients"
import select, socket, sys, time

def ended(c):
    """Whether the driver closed c's other end; what it sent stays unread."""
    p = select.poll()
    p.register(c, select.POLLRDHUP)
    return any(events & (select.POLLHUP | select.POLLRDHUP) for _, events in p.poll(0))

def wait_until(what, condition, limit=30):
    end = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < end, "waited %d s for %s" % (limit, what)
        time.sleep(0.05)

def rss(pid):
    with open("/proc/%s/status" % pid) as f:
        return next(l.split()[1] for l in f if l.startswith("VmRSS:"))

clients = []
for _ in range(40):
    c = socket.socket(socket.AF_UNIX)
    c.connect(sys.argv[1])
    clients.append(c)
wait_until("25 refusals", lambda: sum(map(ended, clients)) == 25)
taken = [c for c in clients if not ended(c)]
assert len(taken) == 15, len(taken)
for c in taken:
    c.sendall(b"DUMPALL\n" * 2000)
wait_until("the silent clients to be dropped", lambda: all(map(ended, taken)))
print("driver resident memory with the crowd gone: %s KiB" % rss(sys.argv[2]))
for c in clients:
    c.close()
PY
    expect 10 is ups.status OL
    out=$(upsrw -s ups.delay.shutdown=6 -u admin -p sandbox-admin -w "$ups" 2>&1) ||
      fail "upsrw after the crowd: $out"
    expect 5 is ups.delay.shutdown 6
    ;;
  idle-crowd)
    # A process that keeps grabbing every free slot of the socket and says
    # nothing: a restarted upsd still gets in (the client that has said
    # nothing longest makes room), and stays in.
    start_sim
    write_conf
    start_nut
    upsd_pid=${pids[-1]}
    expect $fresh_limit has ups.status OL
    sock=$state/hbxtq-$section
    # It says "taken" for each slot it has held for half a second.
    python3 -u - "$sock" >"$tmp/grabber.log" 2>&1 <<'PY' &
import select, socket, sys, time

def ended(c):
    p = select.poll()
    p.register(c, select.POLLRDHUP)
    return any(events & (select.POLLHUP | select.POLLRDHUP) for _, events in p.poll(0))

held = []  # [socket, connected at, told]
while True:
    for h in [h for h in held if ended(h[0])]:
        h[0].close()
        held.remove(h)
    for h in held:
        if not h[2] and time.monotonic() - h[1] >= 0.5:
            print("taken")
            h[2] = True
    while len(held) < 16:
        c = socket.socket(socket.AF_UNIX)
        c.connect(sys.argv[1])
        held.append([c, time.monotonic(), False])
    time.sleep(0.02)
PY
    pids+=($!)
    taken() { [ "$(grep -c taken "$tmp/grabber.log")" -ge "$1" ]; }
    expect 20 taken 15
    kill "$upsd_pid"
    wait "$upsd_pid" 2>/dev/null
    expect 20 taken 16
    "$UPSD" -F >"$tmp/upsd-again.log" 2>&1 &
    pids+=($!)
    wait_for 20 upsc -l "127.0.0.1:$port" || fail "upsd does not answer on port $port"
    expect 60 has ups.status OL
    # In, and not pushed out again by the grabber's newcomers.
    for _ in $(seq 20); do
      has ups.status OL || fail "upsd lost the driver again: $(upsc "$ups" 2>&1 | head -2)"
      sleep 1
    done
    ;;
  chatty-crowd)
    # upsd asks for the dump as it connects, then says nothing while the
    # driver talks. Around it 15 clients that PING every 3 s and, from 11 s
    # on (past the idle limit of 10 s), a silent newcomer a second, for 30 s:
    # upsd keeps its place, and every read of upsc in that time succeeds.
    start_serving
    sock=$state/hbxtq-$section
    python3 -u - "$sock" >"$tmp/chatty.log" 2>&1 <<'PY' &
import select, socket, sys, time

def client():
    c = socket.socket(socket.AF_UNIX)
    c.connect(sys.argv[1])
    return c

speakers = [client() for _ in range(15)]
newcomers = []
answered = set()
start = time.monotonic()
next_ping, next_newcomer = start, start + 11
dropped = 0
while time.monotonic() - start < 30:
    now = time.monotonic()
    if now >= next_ping:
        for c in speakers:
            c.sendall(b"PING\n")
        next_ping += 3
    if now >= next_newcomer:
        newcomers.append(client())
        next_newcomer += 1
    # What the driver sends (PONG, its changes) is read: nobody here is
    # dropped for output left unread.
    ready, _, _ = select.select(speakers + newcomers, [], [], 0.1)
    for c in ready:
        data = c.recv(65536)
        if data:
            if b"PONG" in data and c in speakers and c not in answered:
                answered.add(c)
                if len(answered) == len(speakers):
                    print("ready: 15 speakers in")
            continue
        c.close()
        if c in speakers:
            speakers.remove(c)
            dropped += 1
        else:
            newcomers.remove(c)
print("speakers dropped: %d, newcomers still in: %d of %d" % (dropped, len(newcomers), 20))
PY
    crowd=$!
    pids+=($crowd)
    wait_for 10 grep -q '^ready' "$tmp/chatty.log" || fail "the crowd did not get in: $(cat "$tmp/chatty.log")"
    reads=0 failed=()
    end=$((SECONDS + 60))
    while alive "$crowd" && [ $SECONDS -lt $end ]; do
      has ups.status OL || failed+=("$(date +%T) $(upsc "$ups" ups.status 2>&1 | tail -n 1)")
      reads=$((reads + 1))
      sleep 0.5
    done
    wait "$crowd" || fail "the chatty crowd: $(cat "$tmp/chatty.log")"
    echo "$reads reads of upsc during the crowd, ${#failed[@]} failed; $(tail -n 1 "$tmp/chatty.log")"
    [ ${#failed[@]} -eq 0 ] || fail "upsc during the chatty crowd: $(printf '%s; ' "${failed[@]}")"
    logged "the one silent longest makes room" notice &&
      fail "a client made room for a newcomer: $(grep -F 'makes room' "$log" | head -3)"
    ;;
  story | replay)
    if [ "$case" = replay ]; then
      # A trace named after a shipped story tells that story; any other, the
      # words of its own answers.
      trace=$scenario
      scenario=$(basename "$trace" .trace)
      want=$(story_of "$scenario") || want=""
      start_sim --replay "$trace"
    else
      want=$(story_of "$scenario") || fail "no story told for the scenario '$scenario'"
      start_sim --scenario "$scenario"
    fi
    write_conf
    start_nut
    # Every change a client polling five times a second sees, until the
    # scenario's stop ends the simulator (normal has none: 20 s of it).
    seen=() last="" alarms="" hottest=0 first_ol=""
    end=$((SECONDS + 300))
    while kill -0 "$sim_pid" 2>/dev/null && [ $SECONDS -lt $end ]; do
      # The story ends at the scenario's stop, or where the trace ends: what
      # a look that ended after it saw (the port going with the simulator,
      # slowly under a sanitizer) is no part of it.
      now=$(look)
      grep -Eq '^sim: +[0-9.]+ stop \(line| the trace ends$' "$tmp/sim.log" && break
      if [ "$now" != "$last" ]; then
        echo "  $(date +%T) $now"
        # What came before the first fresh data is not the story's.
        [ -n "$first_ol" ] || [ "$now" != stale ] && seen+=("$now")
        last=$now
      fi
      [ "$now" = OL ] && [ -z "$first_ol" ] && first_ol=$SECONDS
      alarm=$(value ups.alarm) && [[ $alarms != *"$alarm"* ]] && alarms+="$alarm;"
      t=$(value ups.temperature) && awk -v t="$t" -v h="$hottest" 'BEGIN { exit !(t > h) }' &&
        hottest=$t
      [ "$scenario" = normal ] && [ -n "$first_ol" ] && [ $((SECONDS - first_ol)) -ge 20 ] && break
      sleep 0.2
    done
    got=$(IFS=,; echo "${seen[*]}")
    echo "story: $got; alarms: $alarms; hottest: $hottest"
    if [ -n "$want" ]; then
      [ "$got" = "$want" ] || fail "the story seen was $got, not $want"
    else
      [ "$(words_of "$got")" = "$(trace_words "$trace")" ] ||
        fail "the story seen was $got, the trace's words are $(trace_words "$trace")"
    fi
    # The log tells the story as it went: each loss and return of DC input at
    # its own time (the scenario's are 5 s or more apart), none folded.
    if [ "$scenario" = flapping ]; then
      lost="module: DC-IN is Losted" back="module: Restores power to HBX-TQ DC-IN"
      told=$(log_lines "$lost" "$back")
      echo "the log's losses, returns and status:"
      log_lines "$lost" "$back" "ups.status" | sed 's/^/  /'
      want=$(printf 'warning: %s\nwarning: %s\n' "$lost" "$back" "$lost" "$back" "$lost" "$back")
      [ "$(cut -d' ' -f2- <<<"$told")" = "$want" ] || fail "the log's losses and returns are not the story's"
      apart 4 <<<"$told" || fail "the log's losses and returns were not written at their times"
      [ "$(log_lines "notice: ups.status OB" | wc -l)" = 3 ] || fail "not three changes to OB in the log"
    fi
    # A power cut and the cut-off trigger are OB and LB, never alarms.
    case $scenario in
      power-cut | flapping | long-outage) [ -z "$alarms" ] || fail "alarms: $alarms" ;;
      overheat)
        [ "$alarms" = "Battery Over Temperature;" ] || fail "alarms: $alarms"
        awk -v t="$hottest" 'BEGIN { exit !(t > 59.85) }' || fail "hottest only $hottest"
        ;;
    esac
    ;;
  long-outage)
    need_upsmon
    start_sim --scenario long-outage
    write_conf
    start_nut
    start_upsmon 1 1 6 0
    expect 240 test -s "$marker"
    ;;
  boot)
    # Debian's boot order: the driver (upsdrvctl start returns once it has
    # something true to serve), upsd, then upsmon at once, with Debian's
    # settings and every notification recorded. Then a restart.
    need_upsmon
    start_sim
    write_conf
    start_nut
    first=$(upsc "$ups" 2>&1)
    [[ $first == *"ups.status: OL"* && $first == *"battery.charge: "* ]] ||
      fail "upsc as soon as upsd answers: $(tr '\n' ' ' <<<"$first")"
    upsmon_debug=-DD start_upsmon 5 5 15 5
    # Its polls, one every POLLFREQ: past DEADTIME, a NOCOMM would be out.
    polls() { grep -c 'parse_status: \[' "$tmp/upsmon.log"; }
    at_least() { [ "$("$2")" -ge "$1" ]; }
    expect 40 at_least 5 polls
    echo "upsmon polled $(polls) times, saw: $(grep -o 'parse_status: .*' "$tmp/upsmon.log" | sort -u | tr '\n' ' ')"
    [ ! -s "$notified" ] || fail "upsmon notified at boot: $(cut -d' ' -f2 "$notified" | tr '\n' ' ')"
    # A restart: how long upsc goes without ups.status, looked at ten times a second.
    timeout 20 "$UPSDRVCTL" stop "$section" >"$tmp/stop-1.log" 2>&1 || fail "stop returned $?"
    timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-1.log" 2>&1 &
    restarting=$!
    gap=$(python3 - "$port" "$section" <<'PY'
import socket, sys, time
def status():
    try:
        with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2) as s:
            s.sendall(b"GET VAR %s ups.status\n" % sys.argv[2].encode())
            line = s.makefile().readline()
    except OSError:
        return False
    # "WAIT" is upsd's own while it waits for the driver's dump.
    return line.startswith("VAR ") and '"WAIT"' not in line
end, gone = time.monotonic() + 60, None
while time.monotonic() < end:
    has, now = status(), time.monotonic()
    if not has and gone is None:
        gone = now
    if has and gone is not None:
        print("%.1f" % (now - gone))
        break
    time.sleep(0.1)
PY
    )
    wait $restarting || fail "upsdrvctl start after stop returned $?: $(cat "$tmp/start-1.log")"
    echo "upsc had no ups.status for ${gap:-?} s across the restart"
    [ -n "$gap" ] && awk -v g="$gap" 'BEGIN { exit !(g <= 5) }' || fail "a restart gap of ${gap:-more than 60} s"
    polled=$(polls)
    expect 40 at_least $((polled + 4)) polls
    echo "upsmon's notifications across the restart: $(cut -d' ' -f2 "$notified" 2>/dev/null | tr '\n' ' ')"
    grep -q NOCOMM "$notified" 2>/dev/null && fail "upsmon lost the UPS across the restart"
    ;;
  mute-start)
    # A module that does not answer at first: upsdrvctl start still returns
    # (within the driver's 5 s), with the reason on its output and in the
    # log, and the driver serves stale data until the module answers.
    cat >"$tmp/mute.scn" <<'SCN'
0   silent
20  talk
SCN
    start_sim --scenario "$tmp/mute.scn"
    write_conf
    started=$SECONDS
    without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/upsdrvctl.log" 2>&1 ||
      fail "upsdrvctl start returned $?: $(cat "$tmp/upsdrvctl.log")"
    echo "upsdrvctl start returned after about $((SECONDS - started)) s"
    [ $((SECONDS - started)) -le 15 ] || fail "upsdrvctl start waited $((SECONDS - started)) s"
    reason="no answer from the module on ./dev/ttyS0 yet: data stale until it answers; going to the background after 5 s"
    grep -qF "$reason" "$tmp/upsdrvctl.log" || fail "upsdrvctl start did not say why: $(cat "$tmp/upsdrvctl.log")"
    logged "$reason" warning || fail "the reason is not in the log: $(tail -n 5 "$log")"
    "$UPSD" -F >"$tmp/upsd.log" 2>&1 &
    pids+=($!)
    wait_for 20 upsc -l "127.0.0.1:$port" || fail "upsd does not answer on port $port"
    stale || fail "upsc: $(upsc "$ups" 2>&1 | tr '\n' ' ')"
    expect 90 has ups.status OL
    ;;
  second-opener)
    start_serving
    out=$(cd "$state" && timeout 20 "$monitor" ./dev/ttyS0 --seconds 1 2>&1) &&
      fail "a second opener got the port: $out"
    grep -qi "in use\|could not open" <<<"$out" || fail "the second opener said: $out"
    has ups.status OL || fail "the driver lost the port to a second opener"
    ;;
  sigkill)
    # A driver killed with SIGKILL cleans up nothing: its hold on the port
    # must go with it although the simulator keeps the pseudo-terminal open,
    # so that the next driver (user nut, not root) opens the same port.
    start_serving
    slave=$(sed -n 's/^slave: //p' "$tmp/sim.log")
    old=$(cat "$state/hbxtq-$section.pid")
    kill -KILL "$old"
    wait_for 10 sh -c "! kill -0 $old" || fail "the driver survived SIGKILL"
    # upsd serves nothing of the dead driver's (stale, or not connected);
    # what comes next is the new one's.
    unserved() { ! upsc "$ups" ups.status >/dev/null 2>&1; }
    expect 30 unserved
    timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-after-kill.log" 2>&1 ||
      fail "start after SIGKILL returned $?: $(cat "$tmp/start-after-kill.log")"
    serves "start after SIGKILL" "$old"
    wait_for $fresh_limit has ups.status OL ||
      fail "no ups.status within $fresh_limit s from the driver started after SIGKILL on $slave: $(tail -n 2 "$log" | tr '\n' ' ')"
    alive "$sim_pid" && [ "$(grep -c '^slave: ' "$tmp/sim.log")" = 1 ] ||
      fail "the simulator did not keep its one pseudo-terminal: $(grep '^slave: ' "$tmp/sim.log" | tr '\n' ' ')"
    ;;
  shutdown-timeline)
    # The README's ups.conf, the module's default delays (DC-in lost 120 s,
    # cut-off 5 s) and Debian's default upsmon settings, in real time: the
    # driver counts real seconds, so a faster model clock (--speed) would
    # cut the output off before the driver's count says it goes.
    need_upsmon
    lead=30
    cat >"$tmp/timeline.scn" <<SCN
# a 15 s outage, then one that lasts
0      input-lost-delay 120
0      cut-off-delay 5
$lead  cut
+15    restore
+30    cut
SCN
    sim_started=$(date +%s.%N)
    start_sim --scenario "$tmp/timeline.scn" --trace "$tmp/trace"
    write_conf
    start_nut
    start_upsmon 5 5 15 5
    expect $fresh_limit has ups.status OL
    # The runtime once both delays are in, a few seconds later.
    expect 20 is battery.runtime 125
    is ups.timer.shutdown -1 || fail "ups.timer.shutdown on line is '$(value ups.timer.shutdown)'"
    # The short outage: on battery without LB, and back.
    expect 60 has ups.status OB
    has ups.status LB && fail "LB at once in a short outage: $(value ups.status)"
    expect 30 has ups.status OL
    # The long one: the runtime falls, LB comes, upsmon shuts down.
    expect 60 trace_step 2 "DC input lost"
    [ ! -e "$marker" ] || fail "the 15 s outage shut the host down"
    grep -q "FSD\|LOWBATT\|battery is low" "$tmp/upsmon.log" && fail "upsmon acted on the short outage"
    expect 10 has ups.status OB
    first=$(value battery.runtime)
    expect 15 sh -c "[ \"\$(upsc '$ups' battery.runtime 2>/dev/null)\" -le $((first - 5)) ]"
    expect 60 has ups.status LB
    lb_at=$(date +%s.%N)
    echo "battery.runtime fell from $first to $(value battery.runtime); LB with ups.status $(value ups.status)"
    expect 30 test -s "$marker"
    has ups.timer.shutdown -1 || fail "ups.timer.shutdown before the trigger: $(value ups.timer.shutdown)"
    # The trigger: the cut-off delay counts down.
    expect 120 sh -c "t=\$(upsc '$ups' ups.timer.shutdown 2>/dev/null) && [ \"\$t\" -ge 0 ] && [ \"\$t\" -le 5 ]"
    echo "after the trigger: ups.timer.shutdown $(value ups.timer.shutdown), battery.runtime $(value battery.runtime)"
    expect 30 trace_step 1 "output off"
    at() { awk -v start="$sim_started" -v t="$(trace_step "$1" "$2")" 'BEGIN { printf "%.1f", start + t }'; }
    lost=$(at 2 "DC input lost") off=$(at 1 "output off") shutdown=$(cat "$marker")
    margin=$(awk -v a="$shutdown" -v b="$off" 'BEGIN { printf "%.1f", b - a }')
    awk -v lost="$lost" -v lb="$lb_at" -v sd="$shutdown" -v off="$off" 'BEGIN {
      printf "timeline from the loss: LB %.1f s, shutdown command %.1f s, output off %.1f s\n",
        lb - lost, sd - lost, off - lost }'
    echo "margin: the shutdown command ran $margin s before the output went off"
    # What docs/nut.md states: at least 60 s for the host (80 s expected).
    awk -v m="$margin" 'BEGIN { exit !(m >= 60) }' || fail "a margin of $margin s only"
    ;;
  unplug)
    start_serving --scenario unplug
    # The driver watches the port's name: stale within a look of the
    # unplug, not a silent polling cycle (10 s) later.
    expect 60 grep -Eq '^sim: +[0-9.]+ unplug' "$tmp/sim.log"
    pulled=$(date +%s.%N)
    expect 5 stale
    echo "stale $(awk -v a="$pulled" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s after the unplug"
    # The log tells the unplug and the return as upsc sees them, not later.
    outage() {
      # The driver's own lines: the library's (its "hung up: disconnected") come beside them.
      log_lines "hung up" "data stale" "opened ./dev/ttyS0" "data fresh" | grep -v ' library: ' |
        sed -E 's/(hung up).*/\1/' | cut -d' ' -f2- | tr '\n' ';'
    }
    told() { [ "$(outage)" = "$1" ]; }
    before="info: opened ./dev/ttyS0;info: the module answers: data fresh;"
    unplugged="warning: port hung up;warning: no answer from the module: data stale;"
    wait_for 2 told "$before$unplugged" || fail "the log told the unplug as: $(outage)"
    expect 180 has ups.status OL
    wait_for 2 told "$before$unplugged$before" || fail "the log told the return as: $(outage)"
    log_lines "hung up" "opened ./dev/ttyS0" "data fresh" | sed 's/^/  /'
    ;;
  away-outage)
    # The DC input lost while the adapter is out: at the return the loss can
    # be no later than the driver's last look that showed the input, and the
    # delays are the new connection's to read. So LB at once (upsmon shuts
    # down on it), and no battery.runtime more than what is truly left
    # (DC-in lost delay 120 s plus cut-off delay 5 s from the loss).
    cat >"$tmp/away.scn" <<'SCN'
0     wait-for-round
5     unplug
6     cut
15    plug
80    stop
SCN
    sim_started=$(date +%s.%N)
    start_serving --scenario "$tmp/away.scn" --trace "$tmp/trace"
    expect 60 trace_step 1 "DC input lost"
    lost=$(awk -v s="$sim_started" -v t="$(trace_step 1 "DC input lost")" 'BEGIN { printf "%.3f", s + t }')
    expect 30 stale
    expect 40 upsc "$ups" ups.status
    first=$(value ups.status)
    [ "$first" = "OB LB DISCHRG" ] || fail "the first status after the return: $first (want OB LB DISCHRG)"
    reads=0 worst=""
    for i in $(seq 60); do
      out=$(upsc "$ups" 2>/dev/null) || { sleep 0.2; continue; }
      now=$(date +%s.%N)
      st=$(sed -n 's/^ups.status: //p' <<<"$out") r=$(sed -n 's/^battery.runtime: //p' <<<"$out")
      [[ " $st " == *" OB "* ]] || fail "on line again at read $i: $st"
      if [ -n "$r" ]; then
        left=$(awk -v lost="$lost" -v now="$now" 'BEGIN { printf "%.1f", lost + 125 - now }')
        awk -v r="$r" -v left="$left" 'BEGIN { exit !(r <= left) }' ||
          fail "battery.runtime $r with only $left s left"
        worst="$r of $left s left"
      fi
      reads=$((reads + 1))
      sleep 0.2
    done
    [ -n "$worst" ] || fail "no battery.runtime once the delays were read again"
    echo "first after the return: $first; $reads reads after it; the last: battery.runtime $worst"
    ;;
  swap)
    # Module A replaced by module B on the same link: no read after B is
    # there shows A's charge, delays, runtime or LB.
    cat >"$tmp/a.scn" <<'SCN'
0     capacity 95
0     charge-rate 0
0     input-lost-delay 60
600   stop
SCN
    cat >"$tmp/b.scn" <<'SCN'
0     capacity 50
0     charge-rate 0
600   stop
SCN
    start_sim --scenario "$tmp/a.scn"
    a_pid=$sim_pid
    write_conf
    start_nut
    expect $fresh_limit is experimental.ups.delay.inputlost 60
    expect 20 has ups.status LB  # A's ride-through of 65 s is within runtimelow (90)
    kill "$a_pid"
    wait "$a_pid" 2>/dev/null
    expect 10 stale
    start_sim --scenario "$tmp/b.scn"
    reads=0 theirs=0
    for i in $(seq 100); do
      out=$(upsc "$ups" 2>/dev/null) || { sleep 0.2; continue; }
      reads=$((reads + 1))
      charge=$(sed -n 's/^battery.charge: //p' <<<"$out")
      delay=$(sed -n 's/^experimental.ups.delay.inputlost: //p' <<<"$out")
      r=$(sed -n 's/^battery.runtime: //p' <<<"$out") st=$(sed -n 's/^ups.status: //p' <<<"$out")
      if [ "$charge" = 95 ] || [ "$delay" = 60 ] || [ "$r" = 65 ] || [[ " $st " == *" LB "* ]]; then
        fail "read $i after the swap shows module A: status $st, charge $charge, delay $delay, runtime $r"
      fi
      [ "$delay" = 120 ] && theirs=$((theirs + 1))
      sleep 0.2
    done
    [ "$theirs" -gt 0 ] || fail "module B's delay never served ($reads reads)"
    echo "$reads reads after the swap, none of module A's; B's values in $theirs"
    ;;
  long-unplug)
    # Unplugged for 45 s, the back-off has grown to 30 s; the name's return
    # cuts it short.
    cat >"$tmp/long.scn" <<'SCN'
0     wait-for-round
5     unplug
50    plug
80    stop
SCN
    start_serving --scenario "$tmp/long.scn"
    expect 60 grep -Eq '^sim: +[0-9.]+ unplug' "$tmp/sim.log"
    expect 5 stale
    expect 60 grep -Eq '^sim: +[0-9.]+ plugged back' "$tmp/sim.log"
    plugged=$(date +%s.%N)
    # Generous: without the name's return the back-off alone takes up to 30 s.
    expect 12 has ups.status OL
    awk -v a="$plugged" -v b="$(date +%s.%N)" 'BEGIN { printf "served again %.1f s after the plug-back\n", b - a }'
    logged "./dev/ttyS0 is back: opening it now" info || fail "the return is not in the log"
    ;;
  restarts)
    start_serving
    sock=$state/hbxtq-$section
    # What a package upgrade or `systemctl restart` does: stop signals and
    # returns at once, start follows while the old driver is still there.
    for i in $(seq 10); do
      old=$(cat "$sock.pid")
      timeout 20 "$UPSDRVCTL" stop "$section" >"$tmp/stop-$i.log" 2>&1 || fail "stop $i returned $?"
      timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-$i.log" 2>&1 ||
        fail "start $i after stop returned $?: $(cat "$tmp/start-$i.log")"
      serves "restart $i" "$old"
    done
    # Started again while one runs: the new one ends it and says so.
    old=$(cat "$sock.pid")
    without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-again.log" 2>&1 ||
      fail "start while running returned $?: $(cat "$tmp/start-again.log")"
    serves "start while running" "$old"
    # Said before the log file is open, and there as well, time-stamped.
    takeover="another driver of [$section] was running (PID $old, holding $sock.lock): ended it, taking over"
    grep -qF -- "$takeover" "$tmp/start-again.log" || fail "upsdrvctl start did not show the take-over"
    logged "$takeover" notice || fail "the take-over is not in the log: $(tail -n 5 "$log")"
    # A driver that died leaves its socket and PID file: replaced cleanly.
    old=$(cat "$sock.pid")
    kill -KILL "$old"
    wait_for 10 sh -c "! kill -0 $old" || fail "the driver survived SIGKILL"
    timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-after-kill.log" 2>&1 ||
      fail "start after SIGKILL returned $?: $(cat "$tmp/start-after-kill.log")"
    serves "start after SIGKILL" "$old"
    expect $fresh_limit has ups.status OL
    ;;
  stop-start)
    # `upsdrvctl stop; upsdrvctl start` five times in a row, as a restart
    # does it: stop signals and returns, and the start finds the old driver
    # on its way out. It waits for it: no takeover, no second signal.
    start_serving
    sock=$state/hbxtq-$section
    for i in 1 2 3 4 5; do
      old=$(cat "$sock.pid")
      timeout 20 "$UPSDRVCTL" stop "$section" >"$tmp/stop-$i.log" 2>&1 || fail "stop $i returned $?"
      without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-$i.log" 2>&1 ||
        fail "start $i after stop returned $?: $(cat "$tmp/start-$i.log")"
      serves "stop-start $i" "$old"
      grep -F "taking over" "$tmp/start-$i.log" && fail "start $i called the restart a takeover"
      expect $fresh_limit has ups.status OL
    done
    grep -F "taking over" "$log" && fail "the log calls a restart a takeover"
    # The library lets go of the port a pass or two after the signal: the
    # starts found the driver before them still there, and said so.
    waited="the driver of \\[$section\\] before this one \\(PID [0-9]+\\) was ending: waited [0-9]+ ms for it"
    grep -E "$waited" "$log" | sed 's/^/  /'
    grep -Eq "${stamp}info: $waited" "$log" || fail "no start waited for the driver before it"
    # A stop on its own: the PID file and the socket go first, the driver after.
    old=$(cat "$sock.pid")
    timeout 20 "$UPSDRVCTL" stop "$section" >"$tmp/stop-alone.log" 2>&1 || fail "stop returned $?"
    wait_for 5 sh -c "! test -e '$sock.pid' && ! test -e '$sock'" ||
      fail "the stopped driver left $(ls "$state" | tr '\n' ' ')"
    wait_for 20 sh -c "! kill -0 $old" || fail "the driver did not stop"
    without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-alone.log" 2>&1 ||
      fail "start after the stop returned $?: $(cat "$tmp/start-alone.log")"
    serves "start after the stop" "$old"
    expect $fresh_limit has ups.status OL
    ;;
  two-starts)
    # Starts of the section at once (upsdrvctl twice, a restart racing a
    # boot), four at a time, five times over: each time one driver serves,
    # holding the port, and no hidden one is left.
    start_sim
    write_conf
    for i in 1 2 3 4 5; do
      old=$(cat "$state/hbxtq-$section.pid" 2>/dev/null || echo 0)
      starts=()
      for s in a b c d; do
        timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-$s-$i.log" 2>&1 &
        starts+=($!)
      done
      for s in "${starts[@]}"; do wait "$s"; done
      serves "starts at once, round $i" "$old"
    done
    "$UPSD" -F >"$tmp/upsd.log" 2>&1 &
    pids+=($!)
    wait_for 20 upsc -l "127.0.0.1:$port" || fail "upsd does not answer on port $port"
    expect $fresh_limit has ups.status OL
    ;;
  takeovers)
    # A start ends an older driver of its own section and user only, and
    # finds one in the background by its socket too.
    start_sim
    write_conf
    cat >>"$conf/ups.conf" <<CONF
[$section-b]
  driver = hbxtq
  port = ./dev/ttyS9
CONF
    start_nut
    expect $fresh_limit has ups.status OL
    sock=$state/hbxtq-$section
    restart_after() {  # $1: what the PID file holds meanwhile (a word for the messages)
      local old
      old=$(cat "$sock.pid")
      timeout 20 "$UPSDRVCTL" stop "$section" >/dev/null 2>&1
      wait_for 20 sh -c "! kill -0 $old" || fail "$1: the driver did not stop"
      "${@:2}"
      without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-$1.log" 2>&1 ||
        fail "$1: start returned $?: $(cat "$tmp/start-$1.log")"
      serves "$1" "$old"
    }
    # A process of user nobody called hbxtq, its number in the PID file.
    mkdir "$tmp/bin" && cp /bin/sleep "$tmp/bin/hbxtq"
    setpriv --reuid nobody --regid nogroup --clear-groups "$tmp/bin/hbxtq" 300 &
    stranger=$!
    pids+=($stranger)
    wait_for 10 sh -c "[ \"\$(cat /proc/$stranger/comm)\" = hbxtq ]" || fail "no stranger"
    restart_after stranger sh -c "echo $stranger >'$sock.pid'"
    alive "$stranger" || fail "the start ended a process of user nobody called hbxtq"
    grep -q "the PID file $sock.pid names PID $stranger (.*hbxtq 300, user nobody), no older driver of \[$section\]: left alone" \
      "$tmp/start-stranger.log" || fail "the start did not say what it left alone: $(cat "$tmp/start-stranger.log")"
    # Section b's driver's number in section a's PID file (a number reused).
    without_syslog timeout 60 "$UPSDRVCTL" start "$section-b" >"$tmp/start-b.log" 2>&1 ||
      fail "start of b returned $?: $(cat "$tmp/start-b.log")"
    other=$(cat "$state/hbxtq-$section-b.pid")
    restart_after other-section sh -c "echo $other >'$sock.pid'"
    alive "$other" || fail "the start of [$section] ended the driver of [$section-b]"
    # A driver in the background found by its socket alone: PID file and lock gone.
    old=$(cat "$sock.pid")
    rm -f "$sock.pid" "$sock.lock"
    without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-socket.log" 2>&1 ||
      fail "start by the socket returned $?: $(cat "$tmp/start-socket.log")"
    serves "start by the socket" "$old"
    grep -q "another driver of \[$section\] was running (PID $old, serving $sock): ended it, taking over" \
      "$tmp/start-socket.log" || fail "the take-over by the socket was not logged"
    # A FIFO planted as the PID file holds nothing up, and is replaced.
    restart_after fifo sh -c "rm -f '$sock.pid' && mkfifo '$sock.pid'"
    [ -f "$sock.pid" ] || fail "the PID file is no regular file"
    grep -q "the PID file $sock.pid is ignored: it is a FIFO, not a regular file" "$tmp/start-fifo.log" ||
      fail "the start did not say what it found: $(cat "$tmp/start-fifo.log")"
    timeout 20 "$UPSDRVCTL" stop "$section-b" >/dev/null 2>&1
    expect $fresh_limit has ups.status OL
    ;;
  start-refusals)
    # A start that cannot serve says why plainly and leaves nothing behind:
    # a group the state folder does not let in...
    start_sim
    write_conf "group = root"
    without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/group.log" 2>&1 &&
      fail "the driver started with group root: $(cat "$tmp/group.log")"
    grep -q "user nut with group root cannot make its socket in the state path $state (owner root, group nut, mode 0770): Permission denied" \
      "$tmp/group.log" || fail "the start with group root said: $(cat "$tmp/group.log")"
    # ...and a full state folder (a small file system of its own, filled):
    # no PID file, not even an empty one.
    command -v unshare >/dev/null || skip "unshare missing (a file system of the test's own)"
    write_conf
    mkdir "$tmp/full"
    unshare -m sh -c 'mount -t tmpfs -o size=64k,mode=0770 tmpfs "$1" && chgrp nut "$1" &&
      { dd if=/dev/zero of="$1/filler" bs=4k 2>/dev/null; true; } &&
      NUT_STATEPATH="$1" timeout 60 "$2" start "$3"; echo "start: $?"; ls -a "$1"' \
      sh "$tmp/full" "$UPSDRVCTL" "$section" >"$tmp/full.log" 2>&1
    grep -q "^start: 0" "$tmp/full.log" && fail "the driver started in a full folder: $(cat "$tmp/full.log")"
    grep -q "cannot write $tmp/full/hbxtq-$section.pid: No space left on device" "$tmp/full.log" ||
      fail "the start in a full folder said: $(cat "$tmp/full.log")"
    grep -q "\.pid" <(sed -n '/^start:/,$p' "$tmp/full.log") && fail "a PID file was left: $(cat "$tmp/full.log")"
    # ...and the section's lock held by a process of user nut that is no
    # driver of it (a maintenance job under flock): named and left running.
    lock=$state/hbxtq-$section.lock
    rm -f "$lock"
    setpriv --reuid nut --regid nut --init-groups flock "$lock" sleep 60 &
    job=$!
    pids+=($job)
    wait_for 10 grep -q "FLOCK .* $job " /proc/locks || fail "flock did not take the lock"
    without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/flock.log" 2>&1 &&
      fail "the driver started with the lock held by flock: $(cat "$tmp/flock.log")"
    grep -q "$lock is locked by PID $job (flock .*, user nut), no driver of \[$section\] to end: not starting" \
      "$tmp/flock.log" || fail "the start with the lock held by flock said: $(cat "$tmp/flock.log")"
    alive "$job" || fail "the start ended flock, which held the lock"
    kill $(pgrep -P "$job") "$job"
    wait "$job" 2>/dev/null
    start_nut
    expect $fresh_limit has ups.status OL
    ;;
  no-reading)
    # One module with no reading of its battery life (< [B11:FFFF\r], its
    # 16-bit -1), watched by the monitor and then by the driver: their
    # metric files hold the same module samples, none of them a battery life
    # or a ratio above 1, and a NUT client sees no battery life either.
    cat >"$tmp/no-reading.scn" <<'SCN'
0  charge-rate 0        # the capacity, and the voltage made of it, stand still
0  battery-life 65535
SCN
    start_sim --scenario "$tmp/no-reading.scn"
    (cd "$state" && timeout 60 "$monitor" ./dev/ttyS0 --prom "$tmp/monitor.prom" --seconds 25) \
      >"$tmp/monitor.log" 2>&1 || fail "the monitor returned $?"
    grep -q 'batterylife 65535 (no reading)' "$tmp/monitor.log" ||
      fail "the monitor did not tell a person: $(grep STATUS "$tmp/monitor.log" | tail -n 2)"
    write_conf "promfile = $state/driver.prom"
    start_nut
    expect $fresh_limit has ups.status OL
    expect 30 grep -q '^hbxtq_battery_voltage_volts' "$state/driver.prom"
    value experimental.battery.life && fail "upsc shows a battery life: $(value experimental.battery.life)"
    # The module's samples: the value table's gauges, without the labels;
    # what each program counts or estimates itself is not the module's.
    samples() {
      grep -v '^#' "$1" | sed -E 's/\{ups="[^"]*"\}//' |
        grep -Ev '^hbxtq_(module_answering|simulated|emergencies_total|last_event_timestamp_seconds|metrics_written_timestamp_seconds|battery_runtime_seconds|battery_runtime_low_seconds)[{ ]' |
        sort
    }
    for f in "$tmp/monitor.prom" "$state/driver.prom"; do
      echo "---- module samples of $(basename "$f")"
      samples "$f"
      grep -Eq '^hbxtq_module_answering(\{[^}]*\})? 1$' "$f" || fail "$(basename "$f"): the module does not answer"
      samples "$f" | grep -q '^hbxtq_battery_life_ratio ' && fail "$(basename "$f") publishes a battery life"
      samples "$f" | awk '$1 ~ /_ratio$/ && $2 > 1 { bad = 1 } END { exit bad }' ||
        fail "$(basename "$f") publishes a ratio above 1"
    done
    # The same samples; the temperatures drift by a few hundredths between the two looks.
    names() { samples "$1" | awk '{ print $1 }'; }
    steady() { samples "$1" | grep -v '^hbxtq_temperature'; }
    [ "$(names "$tmp/monitor.prom")" = "$(names "$state/driver.prom")" ] || fail "not the same samples"
    [ "$(steady "$tmp/monitor.prom")" = "$(steady "$state/driver.prom")" ] || fail "not the same values"
    ;;
  client-flood)
    # Clients that connect, send a request the driver refuses and close, as
    # fast as they can: each makes a line of its own ("client 7: SET: ..."),
    # and a driver that wrote them all rotated its start-up lines out of
    # both log files.
    start_serving
    started="serving [$section] on $state/hbxtq-$section"
    grep -qF "$started" "$log" || fail "no start-up line in the log"
    lines() { cat "$log" "$log.1" 2>/dev/null | wc -l; }
    before=$(lines)
    python3 - "$state/hbxtq-$section" 30000 <<'PY' || fail "the client flood"
import socket, sys, threading, time
path, total = sys.argv[1], int(sys.argv[2])
done, failed, lock = [0], [0], threading.Lock()
def flood(count):
    for _ in range(count):
        c = socket.socket(socket.AF_UNIX)
        c.settimeout(10)
        try:
            c.connect(path)
            c.sendall(b"SET\n")
            ok = True
        except OSError:
            ok = False
        finally:
            c.close()
        with lock:
            done[0] += ok
            failed[0] += not ok
start = time.monotonic()
threads = [threading.Thread(target=flood, args=(total // 4,)) for _ in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("flood: %d connect-send-close in %.1f s (%d failed)" % (done[0], time.monotonic() - start, failed[0]))
assert done[0] >= total // 2, "too few clients got through"
PY
    expect 10 is ups.status OL
    after=$(lines)
    echo "log lines: $before before the flood, $((after - before)) more after it; log file $(stat -c %s "$log") bytes"
    grep -qF -- "$started" "$log" "$log.1" 2>/dev/null || fail "the flood pushed the start-up lines out of the log"
    [ $((after - before)) -le 60 ] || fail "the flood wrote $((after - before)) lines"
    ;;
  module-flood)
    # A module that sends a new unknown emergency each time (EMSDX0000001,
    # EMSDX0000002, ...): each line is a text of its own, and a driver that
    # folded only identical texts wrote them all and rotated its start-up
    # lines out of both log files.
    total=5000
    { echo "0 wait-for-round"
      for i in $(seq "$total"); do printf '+0.002 send EMSDX%07d\n' "$i"; done
    } >"$tmp/flood.scn"
    start_serving --scenario "$tmp/flood.scn" --trace "$tmp/trace"
    started="serving [$section] on $state/hbxtq-$section"
    grep -qF "$started" "$log" || fail "no start-up line in the log"
    last=$(printf 'EMSDX%07d' "$total")
    expect 120 grep -aq "< $last" "$tmp/trace"
    expect 10 is ups.status OL
    lines() { cat "$log" "$log.1" 2>/dev/null | wc -l; }
    kind='library: "unknow Emerency code" lines'
    echo "log lines after $total unknown emergencies: $(lines); log file $(stat -c %s "$log") bytes"
    grep -qF -- "$started" "$log" || fail "the flood pushed the start-up lines out of the log"
    [ -e "$log.1" ] && fail "the flood rotated the log"
    [ "$(lines)" -le 60 ] || fail "the flood wrote $(lines) lines: $(tail -n 3 "$log")"
    [ "$(grep -c 'unknow Emerency code: EMSDX' "$log")" = 20 ] || fail "not the first 20 of them"
    # The count is told when the 10 minutes end, or at the stop.
    old=$(cat "$state/hbxtq-$section.pid")
    timeout 20 "$UPSDRVCTL" stop "$section" >"$tmp/stop.log" 2>&1 || fail "stop returned $?"
    wait_for 20 sh -c "! kill -0 $old" || fail "the driver did not stop"
    grep -F -- "$kind: " "$log" | sed 's/^/  /'
    held=$(grep -F -- "$kind: " "$log" | sed -E 's/.*lines: ([0-9]+) more in .*/\1/')
    [ -n "$held" ] || fail "no count of the lines held back: $(tail -n 3 "$log")"
    logged "$kind: $held more in " info || fail "the count is not at the lines' level"
    # Each line the library printed is written or counted. (The line itself
    # may lose a few of them on a slow host, a sanitizer's say: the module
    # writes faster than the library reads, and the terminal's queue is
    # bounded. Those the library never saw are no loss of the log's.)
    [ $((held + 20)) -le "$total" ] && [ $((10 * (held + 20))) -ge $((9 * total)) ] ||
      fail "20 written and $held counted of $total"
    without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/start-again.log" 2>&1 ||
      fail "start after the flood returned $?: $(cat "$tmp/start-again.log")"
    expect $fresh_limit has ups.status OL
    ;;
  crlf-quiet)
    # A module that ends its lines with CR LF sends a lone LF after every
    # answer, which the library reports: noise at debug level, none of it in
    # the log (a driver before this wrote two lines for each, 24,000 an hour).
    start_serving --line-end crlf --trace "$tmp/trace"
    before=$(wc -l <"$log")
    crlf_answers() { grep -ac '^ *[0-9.]* < .*\\r\\n$' "$tmp/trace"; }
    at_least() { [ "$("$2")" -ge "$1" ]; }
    answers=$(crlf_answers)
    expect 60 at_least $((answers + 40)) crlf_answers
    after=$(wc -l <"$log")
    echo "log lines: $before at start-up, $((after - before)) during 40 answers with CR LF"
    [ "$after" = "$before" ] || fail "the CR LF answers made log lines: $(tail -n +$((before + 1)) "$log" | head -5)"
    # Not even the first of them (the rest would be counted, not written).
    grep -a 'library:' "$log" && fail "the library's noise reached the log"
    ;;
  no-syslog)
    # A port the driver (user nut) may not open, on a machine without a
    # syslog socket: the reason reaches upsdrvctl's output and the log file.
    start_sim
    slave=$(sed -n 's/^slave: //p' "$tmp/sim.log")
    chown root:root "$slave"
    chmod 0600 "$slave"
    write_conf
    # A state folder every user may write in, and a FIFO someone put where
    # the log goes: a driver that opened it waited there for good (upsdrvctl
    # gave up after 20 s, no PID file). Both are said; the driver serves.
    chmod 0777 "$state"
    mkfifo -m 0666 "$log"
    without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/fifo.log" 2>&1 ||
      fail "upsdrvctl start with a FIFO at the log's path returned $?: $(cat "$tmp/fifo.log")"
    grep -qF "the state path $state (owner root, group nut, mode 0777) lets every user write in it" "$tmp/fifo.log" ||
      fail "upsdrvctl start did not warn of the open state folder: $(cat "$tmp/fifo.log")"
    grep -qF "chmod o-w $state" "$tmp/fifo.log" || fail "upsdrvctl start did not say the fix"
    grep -qF "not logging to $log: it is a FIFO, not a regular file" "$tmp/fifo.log" ||
      fail "upsdrvctl start did not say why there is no log file: $(cat "$tmp/fifo.log")"
    [ -p "$log" ] || fail "the FIFO was replaced"
    pid=$(cat "$state/hbxtq-$section.pid") || fail "no PID file with a FIFO at the log's path"
    [ "$(printf 'PING\n' | timeout 5 socat -t 2 - "UNIX-CONNECT:$state/hbxtq-$section" 2>&1)" = PONG ] ||
      fail "the driver does not serve with a FIFO at the log's path"
    timeout 20 "$UPSDRVCTL" stop "$section" >"$tmp/stop-fifo.log" 2>&1 || fail "stop returned $?"
    wait_for 20 sh -c "! kill -0 $pid" || fail "the driver did not stop"
    chmod 0770 "$state"
    rm "$log"
    without_syslog timeout 60 "$UPSDRVCTL" start "$section" >"$tmp/upsdrvctl.log" 2>&1 ||
      fail "upsdrvctl start returned $?: $(cat "$tmp/upsdrvctl.log")"
    "$UPSD" -F >"$tmp/upsd.log" 2>&1 &
    pids+=($!)
    wait_for 20 upsc -l "127.0.0.1:$port" || fail "upsd does not answer on port $port"
    reason="cannot open ./dev/ttyS0: permission denied: ./dev/ttyS0 ($slave) belongs to user root, group root, mode 0600; the driver runs as user nut"
    grep -q "$reason" "$tmp/upsdrvctl.log" || fail "upsdrvctl start did not show why: $(cat "$tmp/upsdrvctl.log")"
    grep -q "no syslog on this machine (no /dev/log): logging to $state/hbxtq-$section.log" "$tmp/upsdrvctl.log" ||
      fail "upsdrvctl start did not say where the log goes"
    grep -q "lets every user write in it" "$tmp/upsdrvctl.log" && fail "a warning of a folder of mode 0770"
    # The file goes on after the driver went to the background, time-stamped.
    expect 10 logged "$reason" warning
    expect 10 logged "cannot open ./dev/ttyS0: trying again in 2 s" warning
    grep -q "trying again in 2 s" "$tmp/upsdrvctl.log" && fail "the second try reached upsdrvctl's output"
    expect 20 stale
    ;;
  kiosk)
    # nut_sandbox.sh ... kiosk KIOSK LIBDIR: the example kiosk, built against
    # the installed headers (tests/install/check_install.sh), counts down the
    # same runtime as the driver's battery.runtime. One story for two
    # modules, the driver's and the kiosk's (one opener a port), each
    # starting its clock once its host has had a round; the times are
    # compared from each module's own loss. A battery that empties before
    # the ride-through ends: the delays count first, then the capacity's fall.
    kiosk=$scenario kiosk_libs=${6:-}
    [ -x "$kiosk" ] || fail "no kiosk program: $kiosk"
    cat >"$tmp/fast-cut.scn" <<SCN
0      input-lost-delay 60
0      cut-off-delay 5
0      discharge-rate 1.6
0      wait-for-round
5      cut
+65    stop
SCN
    sim_started=$(date +%s.%N)
    start_sim --scenario "$tmp/fast-cut.scn" --trace "$tmp/trace"
    mkdir -p "$tmp/kiosk"
    kiosk_sim_started=$(date +%s.%N)
    "$sim" --dir "$tmp/kiosk" --scenario "$tmp/fast-cut.scn" --trace "$tmp/kiosk/trace" \
      >"$tmp/kiosk-sim.log" 2>&1 &
    pids+=($!)
    wait_for 10 grep -q '^port:' "$tmp/kiosk-sim.log" || fail "the kiosk's simulator did not start"
    write_conf
    start_nut
    (cd "$tmp/kiosk" && LD_LIBRARY_PATH=$kiosk_libs exec "$kiosk" --margin 30 --seconds 150 \
      ./dev/ttyS0 sh -c 'date +%s.%N >shutdown-ran') >"$tmp/kiosk.log" 2>&1 &
    kiosk_pid=$!
    pids+=($kiosk_pid)
    expect $fresh_limit has ups.status OL
    # The driver's battery.runtime as upsc shows it, four times a second,
    # until both outputs are off.
    kiosk_step() { grep -a '^ *[0-9.]* \* ' "$tmp/kiosk/trace" | grep -a -- "$1" | awk 'NR == 1 { print $1; f = 1 } END { exit !f }'; }
    end=$((SECONDS + 150))
    until trace_step 1 "output off" >/dev/null && kiosk_step "output off" >/dev/null; do
      [ $SECONDS -lt $end ] || fail "no output off within 150 s"
      echo "$(date +%s.%N) $(value battery.runtime) $(value ups.status | tr ' ' _)" >>"$tmp/driver-runtime.log"
      sleep 0.25
    done
    lost_d=$(awk -v s="$sim_started" -v t="$(trace_step 1 "DC input lost")" 'BEGIN { printf "%.3f", s + t }')
    lost_k=$(awk -v s="$kiosk_sim_started" -v t="$(kiosk_step "DC input lost")" 'BEGIN { printf "%.3f", s + t }')
    off_k=$(awk -v s="$kiosk_sim_started" -v t="$(kiosk_step "output off")" 'BEGIN { printf "%.3f", s + t }')
    # No start value as a reading: the kiosk waited for the module's values
    # and was on line before the loss.
    before=$(awk -v l="$lost_k" '$1 < l && / (on line|on battery|waiting|shutdown)/ { $1 = ""; print }' "$tmp/kiosk.log" |
      sed 's/ runtime [0-9]* s$//' | uniq | tr '\n' ';')
    [ "$before" = " waiting for the module's values; on line:;" ] ||
      fail "the kiosk before the loss: $before ($(cat "$tmp/kiosk.log"))"
    # Each of the kiosk's countdown lines against the driver's samples of
    # the same moment, as the moment each predicts the output off: seconds
    # after its own loss, the time of the sample plus its runtime. Both look
    # once a second, each at its own phase, and while the capacity's fall is
    # young a look moves the prediction by seconds: so the driver's samples
    # within a second of the line (upsc reads it four times a second, less
    # often on a busy machine) are its moment, and the closest of them counts.
    figures=$(awk -v ld="$lost_d" -v lk="$lost_k" '
      FNR == NR { if ($3 ~ /OB/ && $2 != "") { n++; td[n] = $1 - ld; pd[n] = td[n] + $2 } next }
      / on battery: runtime [0-9]+ s$/ && $(NF - 1) > 0 {
        tk = $1 - lk; pk = tk + $(NF - 1); best = -1
        for (i = 1; i <= n; i++) {
          d = td[i] - tk; if (d < -1 || d > 1) continue
          a = pk - pd[i]; if (a < 0) a = -a
          if (best < 0 || a < besta) { best = i; besta = a }
        }
        if (best < 0) next
        m++; sum += besta; if (besta > max) max = besta; if (besta <= 1) within++
        printf "  %5.1f s after the loss: kiosk %3d s, battery.runtime %3d s (read %+.1f s from it): %+.1f s\n",
          tk, $(NF - 1), pd[best] - td[best], td[best] - tk, pk - pd[best] > "/dev/stderr"
      }
      END { if (m == 0) exit 1; printf "%d %.2f %.2f %d\n", m, max, sum / m, within }' \
      "$tmp/driver-runtime.log" "$tmp/kiosk.log" 2>"$tmp/compared.txt") ||
      fail "no countdown of the kiosk to compare: $(cat "$tmp/kiosk.log")"
    read -r compared worst mean within <<<"$figures"
    cat "$tmp/compared.txt"
    echo "the kiosk's countdown against battery.runtime: $compared seconds compared, $within within 1 s, mean difference $mean s, largest $worst s"
    [ "$compared" -ge 40 ] || fail "only $compared seconds of the countdown compared"
    [ "$within" = "$compared" ] || fail "the kiosk and the driver differ by more than a second"
    wait_for 10 test -s "$tmp/kiosk/shutdown-ran" || fail "the kiosk ran no shutdown command: $(cat "$tmp/kiosk.log")"
    margin=$(awk -v sd="$(cat "$tmp/kiosk/shutdown-ran")" -v off="$off_k" 'BEGIN { printf "%.1f", off - sd }')
    echo "the kiosk's shutdown command ran $margin s before its output went off"
    grep -c "shutdown: runtime" "$tmp/kiosk.log" | grep -qx 1 || fail "shutdown said more than once"
    ;;
  *)
    fail "unknown case $case"
    ;;
esac
# The driver stops on SIGTERM, removes its socket and PID file, and no
# sanitizer had anything to say.
sock=$state/hbxtq-$section
pid=$(cat "$sock.pid" 2>/dev/null) || fail "no PID file $sock.pid"
timeout 20 "$UPSDRVCTL" stop "$section" >"$tmp/stop.log" 2>&1 || fail "upsdrvctl stop returned $?"
wait_for 30 sh -c "! kill -0 $pid" || fail "the driver did not stop"
[ ! -e "$sock" ] && [ ! -e "$sock.pid" ] || fail "socket or PID file left behind"
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
pids=()
if compgen -G "$tmp/reports/*" >/dev/null; then
  cat "$tmp"/reports/*
  fail "sanitizer reports"
fi
echo "PASS: $case${scenario:+ $scenario}"
