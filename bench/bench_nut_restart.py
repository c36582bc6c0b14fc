#!/usr/bin/env python3
"""What a restart of the NUT driver costs its watchers: upsd's gap and upsmon's notifications.

    bench_nut_restart.py DRIVER-DIR SIMULATOR [--restarts 10]
    (scripts/bench runs it; docs/benchmarks.md has the figures)

In a sandbox of its own (bench_nut_startup.py's: temporary NUT_CONFPATH and
NUT_STATEPATH, upsd on a free loopback port, the simulator playing `normal`)
the real upsmon watches the driver with Debian's settings (POLLFREQ 5,
DEADTIME 15), in a /run/nut of its own, every notification recorded. Then
--restarts times `upsdrvctl stop; upsdrvctl start`, as a restart or a
package upgrade does it, each some 6 s after the last one served again so
that the restarts fall on every phase of upsmon's polls. For each: how long
the old driver took from SIGTERM to its end, how long upsd served no
ups.status (LIST VAR 50 times a second), and whether the start called it a
takeover. At the end, how many of the restarts upsmon saw (COMMBAD, COMMOK,
NOCOMM).

Prints figures and asserts nothing. Runs as root (upsdrvctl starts the
driver as user nut, upsmon needs a mount namespace).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import threading
import time

from bench_nut_startup import SECTION, UPSD, UPSDRVCTL, Sandbox, Upsd

UPSMON = "/lib/nut/upsmon"
POLLFREQ = 5
POLL = 0.02
LIMIT = 40


def gone(pid):
    """Every thread gone, or a zombie nobody reaped yet (a leader can be one while its
    other threads are still on their way out, holding the port)."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return True
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X"):
                    return False
        except OSError:
            pass
    return True


def start_upsmon(box):
    notify = f"{box.tmp}/notify"
    os.makedirs(notify)
    shutil.chown(notify, "nut")
    script = f"{box.tmp}/notify.sh"
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\necho "$NOTIFYTYPE" >>"{notify}/notified"\n')
    os.chmod(script, 0o755)
    flags = "".join(f"NOTIFYFLAG {t} EXEC\n" for t in ("COMMOK", "COMMBAD", "NOCOMM", "ONBATT"))
    box.write("upsmon.conf", f"MONITOR {SECTION}@127.0.0.1:{box.port} 1 watcher x primary\n"
              f"MINSUPPLIES 1\nSHUTDOWNCMD /bin/true\nNOTIFYCMD {script}\n{flags}"
              f"POLLFREQ {POLLFREQ}\nPOLLFREQALERT {POLLFREQ}\nDEADTIME 15\n"
              f"POWERDOWNFLAG {box.tmp}/killpower\n")
    # upsmon writes its PID file to /run/nut whatever the environment says.
    box.procs.append(subprocess.Popen(
        ["unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs /run/nut && chgrp nut /run/nut && "
         'chmod 0770 /run/nut && exec "$0" -D', UPSMON],
        env=box.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    return f"{notify}/notified"


def notifications(path):
    try:
        with open(path) as f:
            return f.read().split()
    except OSError:
        return []


def served(client, limit=LIMIT):
    end = time.monotonic() + limit
    while "ups.status" not in client.variables():
        if time.monotonic() > end:
            return False
        time.sleep(POLL)
    return True


def restart(box, client):
    """(SIGTERM to the old driver's end, seconds without ups.status, the start's output)."""
    with open(f"{box.state}/hbxtq-{SECTION}.pid") as f:
        old = int(f.read())
    times = {}
    output = []

    def stop_start():
        times["stop"] = time.monotonic()
        box.upsdrvctl("stop")
        output.append(box.upsdrvctl("start"))

    runner = threading.Thread(target=stop_start)
    runner.start()
    lacking = ended = gap = None
    end = time.monotonic() + LIMIT
    while gap is None and time.monotonic() < end:
        has = "ups.status" in client.variables()
        now = time.monotonic()
        if ended is None and gone(old):
            ended = now
        if not has and lacking is None:
            lacking = now
        if has and not runner.is_alive():
            gap = 0.0 if lacking is None else now - lacking
        time.sleep(POLL)
    runner.join()
    start = output[0].stdout + output[0].stderr if output else ""
    return None if ended is None else ended - times["stop"], gap, start


def figures(name, values, unit="s"):
    if not values:
        return f"  {name}: none measured"
    return (f"  {name}: {min(values):.2f} {unit} at least, {statistics.median(values):.2f} {unit} "
            f"median, {max(values):.2f} {unit} at most ({len(values)} restarts)")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("driver_dir")
    p.add_argument("simulator")
    p.add_argument("--restarts", type=int, default=10)
    a = p.parse_args()
    if os.geteuid() != 0:
        print("bench_nut_restart: skipped (needs root: upsdrvctl starts the driver as nut)")
        return
    for program in (UPSD, UPSDRVCTL, UPSMON):
        if not os.access(program, os.X_OK):
            print(f"bench_nut_restart: skipped (no {program}: install nut-server)")
            return
    if shutil.which("unshare") is None:
        print("bench_nut_restart: skipped (no unshare: upsmon needs a /run/nut of its own)")
        return
    box = Sandbox(os.path.abspath(a.driver_dir), a.simulator, "hbxtq", "port = ./dev/ttyS0")
    try:
        rc = box.upsdrvctl("start")
        if rc.returncode != 0:
            print(f"bench_nut_restart: upsdrvctl start returned {rc.returncode}: {rc.stderr}")
            return
        box.start_upsd()
        client = Upsd(box.port)
        if not served(client):
            print("bench_nut_restart: upsd served no ups.status within 40 s")
            return
        notified = start_upsmon(box)
        # upsmon's first poll, once it is in.
        time.sleep(POLLFREQ + 1)
        print(f"hbxtq restarted {a.restarts} times, upsmon polling every {POLLFREQ} s:")
        endings, gaps, takeovers = [], [], 0
        for i in range(a.restarts):
            ending, gap, start = restart(box, client)
            if ending is not None:
                endings.append(ending)
            if gap is None:
                print("  a restart left upsd without ups.status for more than 40 s")
            else:
                gaps.append(gap)
            takeovers += "taking over" in start
            if i + 1 < a.restarts:
                # Another phase of upsmon's polls each time; its COMMOK in.
                time.sleep(POLLFREQ + 1.3)
        # upsmon's poll after the last restart.
        time.sleep(POLLFREQ + 1)
        print(figures("SIGTERM to the old driver's end", endings))
        print(figures("upsd without ups.status", gaps))
        print(f"  starts that took over a running driver: {takeovers} of {a.restarts}")
        seen = notifications(notified)
        print(f"  upsmon: COMMBAD {seen.count('COMMBAD')}, COMMOK {seen.count('COMMOK')}, "
              f"NOCOMM {seen.count('NOCOMM')} in {a.restarts} restarts")
    finally:
        box.close()


if __name__ == "__main__":
    main()
