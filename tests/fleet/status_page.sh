#!/usr/bin/env bash
# NUT's own status page for the module, looked at once in a real browser:
# three modules behind one upsd (one on line, one on battery, one silent),
# Debian's nut-cgi (upsstats.cgi, upsimage.cgi) served by a small CGI web
# server, and headless chromium loading the overview of all three and the
# page of each of the first two with its bar images.
#
#   status_page.sh DRIVER-DIR SIMULATOR
#
# The CGI programs read hosts.conf and their templates from /etc/nut whatever
# NUT_CONFPATH says: the web server runs in a mount namespace of its own with
# the test's folder over /etc/nut, so this machine's files stay untouched.
# HBXTQ_PAGE_SHOTS=DIR also saves a picture of each page there; HBXTQ_KEEP=1
# keeps the test's folder.
# Exit 0 passed, 1 failed, 77 skipped (a program or root is missing).
set -uo pipefail

driver_dir=$1 sim=$2
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; [ -n "${tmp:-}" ] && machine_logs "$tmp/machine" && tail -n 20 "$tmp/web.log"; exit 1; }
# shellcheck source=nut_machine.sh
. "$here/nut_machine.sh"

nut_programs_or_skip
CGI=/usr/lib/cgi-bin/nut
[ -x "$CGI/upsstats.cgi" ] && [ -x "$CGI/upsimage.cgi" ] || skip "no $CGI/upsstats.cgi (install nut-cgi)"
CHROMIUM=$(command -v chromium) || skip "no chromium (install chromium)"
command -v unshare >/dev/null || skip "no unshare (the CGI programs need a private /etc/nut)"

tmp=$(mktemp -d /tmp/hbxtq-page.XXXXXX)
chmod 0755 "$tmp"
pids=()
cleanup() {
  machine_stop "$tmp/machine"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  [ -n "${HBXTQ_KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port) web=$(free_port)
sanitizer_reports_to "$tmp/reports"
m=$tmp/machine
metrics=no
machine_init "$m" 127.0.0.1 "$port"
machine_module "$m" online
machine_module "$m" onbattery --flags 101
machine_module "$m" silent --silent
machine_start "$m"
ups() { echo "$1@127.0.0.1:$port"; }
value() { on "$m" upsc "$(ups "$1")" "$2" 2>/dev/null; }
status() { value "$1" ups.status; }
wait_for 60 sh -c "upsc $(ups online) ups.status 2>/dev/null | grep -qw OL" || fail "online is not OL: $(status online)"
wait_for 60 sh -c "upsc $(ups onbattery) ups.status 2>/dev/null | grep -qw OB" || fail "onbattery is not OB: $(status onbattery)"
# The driver serves each value once the module has given it; the voltage,
# asked for last, some 8 s after the port opened.
for section in online onbattery; do
  wait_for 60 sh -c "upsc $(ups $section) battery.voltage" || fail "$section has no battery voltage"
done

# What the CGI programs read from /etc/nut: the three modules, Debian's templates.
mkdir -p "$tmp/etc-nut" "$tmp/www/cgi-bin"
for section in online onbattery silent; do
  echo "MONITOR $(ups $section) \"Kiosk $section\""
done >"$tmp/etc-nut/hosts.conf"
cp /etc/nut/upsstats.html /etc/nut/upsstats-single.html "$tmp/etc-nut/"
chmod -R a+rX "$tmp/etc-nut"
ln -s "$CGI/upsstats.cgi" "$CGI/upsimage.cgi" "$tmp/www/cgi-bin/"
# Python's CGI server runs each program as nobody, like a web server's user.
unshare -m sh -c 'mount --bind "$1" /etc/nut && cd "$2" && exec python3 -m http.server --cgi --bind 127.0.0.1 "$3"' \
  sh "$tmp/etc-nut" "$tmp/www" "$web" >"$tmp/web.log" 2>&1 &
pids+=($!)
base=http://127.0.0.1:$web/cgi-bin/upsstats.cgi
wait_for 20 curl -sf -o /dev/null "$base" || fail "the web server does not answer on port $web"

# One page in a fresh headless chromium: its DOM once loaded (images too).
browse() {  # URL NAME
  local sandbox=()
  # As root chromium starts only without its sandbox.
  [ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
  timeout 90 "$CHROMIUM" --headless --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync "${sandbox[@]}" \
    --user-data-dir="$(mktemp -d "$tmp/profile.XXXXXX")" --dump-dom "$1" \
    >"$tmp/$2.html" 2>"$tmp/$2.chromium.log" || fail "chromium on $1 exited $?: $(tail -n 3 "$tmp/$2.chromium.log")"
  if [ -n "${HBXTQ_PAGE_SHOTS:-}" ]; then  # pictures for people, not for the test
    timeout 90 "$CHROMIUM" --headless --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync "${sandbox[@]}" \
      --user-data-dir="$(mktemp -d "$tmp/profile.XXXXXX")" --window-size=900,700 \
      --screenshot="$HBXTQ_PAGE_SHOTS/$2.png" "$1" >/dev/null 2>&1
  fi
  # Text only, one line per cell, for the checks below.
  sed -e 's/<[^>]*>/\n/g' "$tmp/$2.html" | sed -e 's/^[[:space:]]*//' -e '/^$/d' >"$tmp/$2.txt"
}
# Whether page NAME, from the line FROM to the line TO, has a line matching
# each extended regular expression TEXT.
shows() {  # NAME FROM TO TEXT...
  local name=$1 from=$2 to=$3 text part
  shift 3
  part=$(awk -v from="$from" -v to="$to" '$0 == from { on = 1 } on { print } on && $0 == to { exit }' "$tmp/$name.txt")
  for text in "$@"; do
    grep -qxE -- "$text" <<<"$part" || fail "the $name page lacks '$text' between '$from' and '$to': $(tr '\n' '|' <<<"$part")"
  done
}

browse "$base" overview
# A row per module: its description, its status, its charge and temperature
# (the values drift: their form is checked).
shows overview "Kiosk online" "All data" HBX-TQ ONLINE "[0-9]+" % "[0-9]+[.][0-9]+" "°C"
shows overview "Kiosk onbattery" "All data" "ON BATTERY" "[0-9]+" % "[0-9]+[.][0-9]+" "°C"
shows overview "Kiosk silent" "All data" "\[error: Data stale\]"
for section in online onbattery; do
  browse "$base?host=$(ups $section)" "$section"
  shows "$section" "UPS Model:" "Charge" HBX-TQ "$([ $section = online ] && echo ONLINE || echo "ON BATTERY")" \
    "[0-9]+[.][0-9]+ °C" "[0-9]+[.][0-9]+ V"
  # The bar images came, each drawn by upsimage.cgi from upsd's values.
  for bar in battery.charge battery.voltage; do
    grep -q "GET /cgi-bin/upsimage.cgi?host=$(ups $section)&display=$bar[& ].* 200 " "$tmp/web.log" ||
      fail "chromium got no $bar bar for $section: $(grep upsimage "$tmp/web.log" | tail -n 3)"
  done
done
machine_stop "$m"
sanitizer_reports "$tmp/reports" && fail "sanitizer reports"
echo "PASS: status page"
