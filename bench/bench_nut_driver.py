#!/usr/bin/env python3
"""What the NUT driver costs and writes when the module ends its lines with CR LF.

    bench_nut_driver.py DRIVER SIMULATOR [--seconds 20] [--log-minutes 3]
    (scripts/bench runs it with the defaults; docs/benchmarks.md has a longer run)

1. CPU: the driver, in the background as upsdrvctl starts it, on a module
   that answers the firmware query and then floods CR LF lines at the line's
   rate (115200 bit/s); the driver's own CPU time (every thread) over
   --seconds, with and without -q.
2. Log lines: the driver in the foreground (its standard error is what its
   log gets) on the simulator with CR LF line ends, answering as a module
   does, for --log-minutes; the lines written after start-up, per hour.

Prints figures and asserts nothing. Runs as root (the driver is told to stay
root, -u root) or as any user that may open pseudo-terminals.
"""
import argparse
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

BURST = b"B22:0050\r\nB03:0BB8\r\nUSTG:111\r\nB04:3A98\r\n"  # 42 bytes, 4 lone LFs
LINE_RATE = 115200 / 10  # bytes a second
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User plus system time of a process and all its threads."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def wait_for(check, limit, what):
    end = time.monotonic() + limit
    while not check():
        if time.monotonic() > end:
            sys.exit(f"bench_nut_driver: waited {limit} s for {what}")
        time.sleep(0.05)


def driver_command(driver, extra):
    user = ["-u", "root"] if os.geteuid() == 0 else []
    return [driver, "-s", "bench", "-x", "port=./dev/ttyS0"] + user + extra


class Flood:
    """A module on a pseudo-terminal: answers ATF0, then floods at line rate."""

    def __init__(self, state):
        self.master, slave = pty.openpty()
        self.slave_name = os.ttyname(slave)
        os.close(slave)
        os.makedirs(f"{state}/dev")
        os.symlink(self.slave_name, f"{state}/dev/ttyS0")
        self.flooding = threading.Event()
        self.stop = threading.Event()
        self.bytes = 0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        next_at = time.monotonic()
        while not self.stop.is_set():
            try:
                os.set_blocking(self.master, False)
                asked = os.read(self.master, 4096)
            except (BlockingIOError, OSError):
                asked = b""
            if b"ATF0" in asked:
                os.write(self.master, b"ATF0:V1.02\r\n")
            if self.flooding.is_set():
                try:
                    os.write(self.master, BURST)
                    self.bytes += len(BURST)
                except OSError:
                    pass
                next_at += len(BURST) / LINE_RATE
                time.sleep(max(0.0, next_at - time.monotonic()))
            else:
                next_at = time.monotonic()
                time.sleep(0.01)

    def close(self):
        self.stop.set()
        self.thread.join()
        os.close(self.master)


def flood_cpu(driver, quiet, seconds):
    state = tempfile.mkdtemp(prefix="hbxtq-bench-")
    try:
        flood = Flood(state)
        env = dict(os.environ, NUT_STATEPATH=state)
        subprocess.run(driver_command(driver, ["-q"] if quiet else []), env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        pidfile = f"{state}/hbxtq-bench.pid"
        wait_for(lambda: os.path.exists(pidfile), 10, "the PID file")
        pid = int(open(pidfile).read())
        time.sleep(2)  # the version asked and answered
        flood.flooding.set()
        time.sleep(2)
        cpu0, wall0, sent0 = cpu_seconds(pid), time.monotonic(), flood.bytes
        time.sleep(seconds)
        cpu, wall = cpu_seconds(pid) - cpu0, time.monotonic() - wall0
        sent = flood.bytes - sent0
        os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not os.path.exists(pidfile), 20, "the driver to stop")
        flood.close()
        return cpu / wall, sent / wall
    finally:
        shutil.rmtree(state, ignore_errors=True)


def log_lines(driver, sim, minutes):
    state = tempfile.mkdtemp(prefix="hbxtq-bench-")
    try:
        module = subprocess.Popen([sim, "--dir", state, "--line-end", "crlf"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for line in module.stdout:
            if line.startswith("port:"):
                break
        threading.Thread(target=module.stdout.read, daemon=True).start()
        env = dict(os.environ, NUT_STATEPATH=state)
        with open(f"{state}/stderr", "w") as err:
            run = subprocess.Popen(driver_command(driver, ["-F"]), env=env,
                                   stdout=subprocess.DEVNULL, stderr=err)
            time.sleep(15)  # start-up: the port, a full round, data fresh
            started = sum(1 for _ in open(f"{state}/stderr", errors="replace"))
            time.sleep(minutes * 60)
            lines = open(f"{state}/stderr", errors="replace").read().splitlines()
            run.send_signal(signal.SIGTERM)
            run.wait(timeout=20)
        module.terminate()
        module.wait(timeout=20)
        return started, lines[started:], len(lines[started:]) * 60 / minutes
    finally:
        shutil.rmtree(state, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("driver")
    parser.add_argument("simulator")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--log-minutes", type=float, default=3)
    args = parser.parse_args()

    for quiet in (False, True):
        share, rate = flood_cpu(args.driver, quiet, args.seconds)
        print(f"CR LF flood at {rate:.0f} bytes/s ({4 * rate / len(BURST):.0f} lone LFs/s), "
              f"{'with -q   ' if quiet else 'without -q'}: {100 * share:.1f} % of one core")
    started, later, per_hour = log_lines(args.driver, args.simulator, args.log_minutes)
    print(f"CR LF module answering the schedule: {started} log lines at start-up, then "
          f"{len(later)} in {args.log_minutes:g} min: {per_hour:.0f} lines per hour")
    for line in later[:3]:
        print(f"  {line}")


if __name__ == "__main__":
    main()
