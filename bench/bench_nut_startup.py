#!/usr/bin/env python3
"""How soon the real upsd serves the NUT driver's values: at start-up and across a restart.

    bench_nut_startup.py DRIVER-DIR SIMULATOR [--restarts 5] [--peer]
    (scripts/bench runs it; docs/benchmarks.md has the figures)

In a sandbox of its own (temporary NUT_CONFPATH and NUT_STATEPATH, upsd on a
free loopback port), the simulator plays an idle module (scenario normal),
and the benchmark does what a boot does: `upsdrvctl start`, then upsd at
once. A client of upsd asks for every variable 50 times a second
(LIST VAR), and the benchmark prints when `upsdrvctl start` returned and
when upsd first served ups.status, battery.charge and each of the module's
other values. Then --restarts times `upsdrvctl stop; upsdrvctl start`, as a
restart or a package upgrade does it, and how long upsd served no
ups.status each time.

--peer measures NUT's own dummy-ups (from Debian's nut-server) the same way,
on a file of two values, for comparison.

Prints figures and asserts nothing. Runs as root (upsdrvctl starts the
driver as user nut).
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

UPSDRVCTL = shutil.which("upsdrvctl") or "/sbin/upsdrvctl"
UPSD = "/lib/nut/upsd"
SECTION = "bench"
# The module's values as the driver publishes them, ups.status first.
MODULE_VALUES = [
    "ups.status", "battery.charge", "ups.firmware", "ups.temperature",
    "experimental.ups.temperature.highest", "experimental.ups.delay.inputlost",
    "ups.delay.shutdown", "battery.runtime", "experimental.battery.life", "battery.voltage",
]
POLL = 0.02


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Upsd:
    """A client of upsd: LIST VAR, and what it answered."""

    def __init__(self, port):
        self.port = port
        self.file = None

    def variables(self):
        """{name: value} upsd serves now; {} while it serves none (stale, no driver)."""
        try:
            if self.file is None:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=2)
                self.file = s.makefile("rw")
            self.file.write(f"LIST VAR {SECTION}\n")
            self.file.flush()
            out = {}
            while True:
                line = self.file.readline()
                if not line:
                    raise OSError("upsd closed the connection")
                words = line.split(" ", 3)
                if words[0] == "ERR" or words[0] == "END":
                    # "WAIT": upsd's own word while it waits for the driver's dump.
                    if out.get("ups.status") == "WAIT":
                        del out["ups.status"]
                    return out
                if words[0] == "VAR" and len(words) == 4:
                    out[words[2]] = words[3].strip().strip('"')
        except OSError:
            self.file = None
            return {}


class Sandbox:
    def __init__(self, driver_dir, simulator, driver, port_line):
        self.tmp = tempfile.mkdtemp(prefix="hbxtq-bench-startup-")
        os.chmod(self.tmp, 0o755)
        self.conf, self.state = f"{self.tmp}/etc", f"{self.tmp}/state"
        os.makedirs(self.conf)
        os.makedirs(self.state)
        shutil.chown(self.conf, "root", "nut")
        shutil.chown(self.state, "root", "nut")
        os.chmod(self.conf, 0o750)
        os.chmod(self.state, 0o770)
        self.env = dict(os.environ, NUT_CONFPATH=self.conf, NUT_STATEPATH=self.state)
        self.procs = []
        if simulator:
            log = open(f"{self.tmp}/sim.log", "w")
            self.procs.append(subprocess.Popen(
                [simulator, "--dir", self.state, "--slave-owner", "nut", "--scenario", "normal"],
                stdout=log, stderr=subprocess.STDOUT))
            end = time.monotonic() + 10
            while "port:" not in open(f"{self.tmp}/sim.log").read():
                if time.monotonic() > end:
                    sys.exit("bench_nut_startup: the simulator did not start")
                time.sleep(0.05)
        self.port = free_port()
        self.write("ups.conf", f"maxstartdelay = 20\ndriverpath = {driver_dir}\n"
                   f"[{SECTION}]\n  driver = {driver}\n  {port_line}\n")
        self.write("upsd.conf", f"LISTEN 127.0.0.1 {self.port}\n")
        self.write("upsd.users", "[watcher]\n  password = x\n  upsmon primary\n")
        self.upsd = None

    def write(self, name, text):
        path = f"{self.conf}/{name}"
        with open(path, "w") as f:
            f.write(text)
        shutil.chown(path, "root", "nut")
        os.chmod(path, 0o640)

    def upsdrvctl(self, what):
        return subprocess.run([UPSDRVCTL, what, SECTION], env=self.env, capture_output=True,
                              text=True, timeout=60)

    def start_upsd(self):
        self.upsd = subprocess.Popen([UPSD, "-F"], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def close(self):
        self.upsdrvctl("stop")
        for p in ([self.upsd] if self.upsd else []) + self.procs:
            p.terminate()
            p.wait()
        shutil.rmtree(self.tmp)


def cold_start(box, wanted, limit=40):
    """Seconds from `upsdrvctl start` to its return and to each wanted variable served."""
    started = time.monotonic()
    rc = box.upsdrvctl("start")
    returned = time.monotonic() - started
    if rc.returncode != 0:
        sys.exit(f"bench_nut_startup: upsdrvctl start returned {rc.returncode}: {rc.stderr}")
    box.start_upsd()
    client = Upsd(box.port)
    first = {}
    while len(first) < len(wanted) and time.monotonic() - started < limit:
        served = client.variables()
        now = time.monotonic() - started
        for name in wanted:
            if name in served and name not in first:
                first[name] = now
        time.sleep(POLL)
    return returned, first


def restart_gap(box, limit=40):
    """Seconds upsd served no ups.status across `upsdrvctl stop; upsdrvctl start`."""
    client = Upsd(box.port)
    end = time.monotonic() + limit
    while "ups.status" not in client.variables():
        if time.monotonic() > end:
            return None
        time.sleep(POLL)
    restart = subprocess.Popen(["sh", "-c", f'"{UPSDRVCTL}" stop {SECTION}; "{UPSDRVCTL}" start {SECTION}'],
                               env=box.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    gone = back = None
    end = time.monotonic() + limit
    while back is None and time.monotonic() < end:
        has = "ups.status" in client.variables()
        now = time.monotonic()
        if not has and gone is None:
            gone = now
        if has and gone is not None and restart.poll() is not None:
            back = now
        time.sleep(POLL)
    restart.wait()
    if gone is None:
        return 0.0
    return None if back is None else back - gone


def measure(title, box, wanted, restarts):
    print(f"{title}:")
    returned, first = cold_start(box, wanted)
    print(f"  upsdrvctl start returned after {returned:6.2f} s")
    for name in wanted:
        at = first.get(name)
        print(f"  {name:40s} first served {at:6.2f} s after the start" if at is not None else
              f"  {name:40s} not served within 40 s")
    if len(first) == len(wanted):
        print(f"  {'every value':40s} served {max(first.values()):6.2f} s after the start")
    gaps = []
    for _ in range(restarts):
        gap = restart_gap(box)
        if gap is None:
            print("  a restart left upsd without ups.status for more than 40 s")
            continue
        gaps.append(gap)
    if gaps:
        print(f"  restart: without ups.status for {min(gaps):.2f} s at least, "
              f"{statistics.median(gaps):.2f} s median, {max(gaps):.2f} s at most "
              f"({len(gaps)} restarts)")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("driver_dir")
    p.add_argument("simulator")
    p.add_argument("--restarts", type=int, default=5)
    p.add_argument("--peer", action="store_true", help="measure NUT's dummy-ups too")
    a = p.parse_args()
    if os.geteuid() != 0:
        print("bench_nut_startup: skipped (needs root: upsdrvctl starts the driver as nut)")
        return
    if not os.access(UPSD, os.X_OK) or not os.access(UPSDRVCTL, os.X_OK):
        print("bench_nut_startup: skipped (no upsd or upsdrvctl: install nut-server)")
        return
    box = Sandbox(os.path.abspath(a.driver_dir), a.simulator, "hbxtq", "port = ./dev/ttyS0")
    try:
        measure("hbxtq on an idle simulated module", box, MODULE_VALUES, a.restarts)
    finally:
        box.close()
    if a.peer and os.access("/lib/nut/dummy-ups", os.X_OK):
        box = Sandbox("/lib/nut", None, "dummy-ups", "port = values.dev")
        box.write("values.dev", "ups.status: OL\nbattery.charge: 100\n")
        try:
            measure("NUT's dummy-ups on a file of two values", box,
                    ["ups.status", "battery.charge"], a.restarts)
        finally:
            box.close()


if __name__ == "__main__":
    main()
