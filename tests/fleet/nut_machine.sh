# A machine's NUT, for the fleet tests (sourced): its folders, a simulator
# per module, each module's driver started by the real upsdrvctl with its
# metrics file for node_exporter, and the real upsd. A machine is a folder;
# given a network namespace, everything of it runs there.
#
#   machine_init DIR LISTEN-ADDRESS PORT [NETNS]
#   machine_module DIR SECTION [SIMULATOR OPTIONS...]    (before machine_start)
#   machine_start DIR        the drivers, then upsd
#   machine_stop DIR         the drivers (they remove their sockets and PID files)
#   on DIR COMMAND...        COMMAND on that machine (on_exec: in the background)
#
# Needs: $sim (the simulator), $driver_dir (the driver's folder), fail() and
# the array pids (what the caller ends at exit). Brings skip (exit 77),
# wait_for and the sanitizer reports (tests/support/sanitizer_reports.sh).

# shellcheck source=../support/sanitizer_reports.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/sanitizer_reports.sh"

skip() {
  echo "SKIP: $*"
  exit 77
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

UPSDRVCTL=$(command -v upsdrvctl || echo /sbin/upsdrvctl)
UPSD=/lib/nut/upsd

# Skips (77) unless NUT can run here as the tests need it.
nut_programs_or_skip() {
  [ "$(id -u)" -eq 0 ] || skip "runs as root (the driver drops to user nut)"
  id nut >/dev/null 2>&1 || skip "no user nut (Debian's nut-server makes it)"
  local p
  for p in "$UPSDRVCTL" "$UPSD" "$(command -v upsc)"; do
    [ -x "$p" ] || skip "NUT program missing: ${p:-upsc} (install nut-server and nut-client)"
  done
}

on() {
  local dir=$1 ns
  shift
  ns=$(cat "$dir/netns")
  if [ -n "$ns" ]; then ip netns exec "$ns" "$@"; else "$@"; fi
}
# The same in place of the shell that runs it: after `on_exec DIR ... &`, $!
# is the command's own process, which the caller can end.
on_exec() {
  local dir=$1 ns
  shift
  ns=$(cat "$dir/netns")
  if [ -n "$ns" ]; then exec ip netns exec "$ns" "$@"; else exec "$@"; fi
}

machine_init() {
  local dir=$1 addr=$2 port=$3 ns=${4:-}
  mkdir -p "$dir/etc" "$dir/state" "$dir/textfile"
  chmod 0755 "$dir"
  echo "$ns" >"$dir/netns"
  echo "$addr:$port" >"$dir/upsd"
  : >"$dir/modules"
  chown root:nut "$dir/etc" "$dir/state"
  chmod 0750 "$dir/etc"
  chmod 0770 "$dir/state"
  # The drivers write their metrics here as nut; node_exporter reads them.
  chown nut "$dir/textfile"
  cat >"$dir/etc/ups.conf" <<CONF
maxstartdelay = 20
driverpath = $driver_dir
CONF
  echo "LISTEN $addr $port" >"$dir/etc/upsd.conf"
  # Read-only: no actions, no instant commands; what a upsmon secondary needs.
  cat >"$dir/etc/upsd.users" <<CONF
[fleet]
  password = fleet-watch
  upsmon secondary
CONF
}

# The module of SECTION: a simulator of its own, reached as ./dev/ttySN from
# the state folder (the library takes names of 12 characters at most).
machine_module() {
  local dir=$1 section=$2 n
  shift 2
  n=$(wc -l <"$dir/modules")
  on_exec "$dir" "$sim" --dir "$dir/sim-$section" --slave-owner nut "$@" >"$dir/sim-$section.log" 2>&1 &
  pids+=($!)
  wait_for 10 grep -q '^port:' "$dir/sim-$section.log" || fail "the simulator of $section did not start"
  mkdir -p "$dir/state/dev"
  ln -sfn "$dir/sim-$section/dev/ttyS0" "$dir/state/dev/ttyS$n"
  cat >>"$dir/etc/ups.conf" <<CONF
[$section]
  driver = hbxtq
  port = ./dev/ttyS$n
  desc = "HBX-TQ $section"
CONF
  # Metrics for node_exporter, unless the caller needs none ($metrics=no).
  [ "${metrics:-yes}" = no ] || echo "  promfile = $dir/textfile/hbxtq-$section.prom" >>"$dir/etc/ups.conf"
  echo "$section" >>"$dir/modules"
}

# A NUT program of the machine, with its folders.
machine_nut() {
  local dir=$1
  shift
  on "$dir" env NUT_CONFPATH="$dir/etc" NUT_STATEPATH="$dir/state" "$@"
}

machine_start() {
  local dir=$1 section
  chown root:nut "$dir"/etc/*
  chmod 0640 "$dir"/etc/*
  while read -r section; do
    machine_nut "$dir" timeout 60 "$UPSDRVCTL" start "$section" >>"$dir/upsdrvctl.log" 2>&1 ||
      fail "upsdrvctl start $section returned $? ($(tail -n 3 "$dir/upsdrvctl.log" | tr '\n' ' '))"
    cat "$dir/state/hbxtq-$section.pid" >>"$dir/driver-pids" 2>/dev/null
  done <"$dir/modules"
  on_exec "$dir" env NUT_CONFPATH="$dir/etc" NUT_STATEPATH="$dir/state" "$UPSD" -F >"$dir/upsd.log" 2>&1 &
  pids+=($!)
  wait_for 20 on "$dir" upsc -l "$(cat "$dir/upsd")" || fail "upsd does not answer on $(cat "$dir/upsd")"
}

machine_stop() {
  local dir=$1 section pid
  [ -f "$dir/modules" ] || return 0
  while read -r section; do
    machine_nut "$dir" timeout 20 "$UPSDRVCTL" stop "$section" >/dev/null 2>&1
  done <"$dir/modules"
  # A driver that did not take upsdrvctl's word is ended by its own PID.
  [ -f "$dir/driver-pids" ] || return 0
  while read -r pid; do
    wait_for 10 sh -c "! kill -0 $pid" || kill -KILL "$pid" 2>/dev/null
  done <"$dir/driver-pids"
}

# The last lines of every log of the machine, for a failure's report.
machine_logs() {
  local f
  for f in "$1"/*.log; do
    [ -f "$f" ] || continue
    echo "---- $f"
    tail -n 30 "$f"
  done
}
