"""An --exec command that ignores SIGTERM and never ends cannot keep the
monitor from stopping, whether its time is up or a signal asks: after the
grace period the command's process group gets SIGKILL, standard error says
so, and the events still waiting are reported as not passed on. What a
command left running in the background ends with the monitor too."""
import os
import signal
import subprocess
import sys
import time

from monitor_run import Folder, Watcher, wait_for

# The first event (the connection) starts it; it ignores SIGTERM and sleeps
# on, so every emergency after it waits.
STUCK = 'echo $$ >> pids; trap "" TERM; exec sleep 600'

# Emergencies twice a second from the start.
QUICK = "".join("+0.5 emergency 4\n" for _ in range(8))


def stuck_pids(folder):
    path = os.path.join(folder, "pids")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [int(line) for line in f if line.strip()]


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def run_case(how):
    with Folder() as folder:
        scenario = os.path.join(folder, "quick.scn")
        with open(scenario, "w") as f:
            f.write(QUICK)
        args = ["--scenario", scenario, "--exec", STUCK]
        if how == "seconds":
            args += ["--seconds", "6"]
        monitor = Watcher(args, folder)
        monitor.wait_event(lambda e: e.get("kind") == "emergency", 20, "an emergency")
        wait_for(lambda: stuck_pids(folder), 20, "the command to start")
        if how == "signal":
            monitor.p.send_signal(signal.SIGTERM)
        started = time.monotonic()
        os.set_blocking(monitor.p.stdout.fileno(), True)
        try:
            _, err = monitor.p.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            # The command holds the monitor's standard error: it goes first.
            for pid in stuck_pids(folder):
                if alive(pid):
                    os.killpg(pid, signal.SIGKILL)
            monitor.p.kill()
            _, err = monitor.p.communicate()
            err = err.decode()
            print("--- stderr\n%s" % err)
            print("FAILED (%s): the monitor did not end within 60 s" % how)
            return False
        err = err.decode()
        print("--- %s: exit %d %.1f s after the stop\n--- stderr\n%s" %
              (how, monitor.p.returncode, time.monotonic() - started, err))
        failures = []
        for want in ("SIGTERM to its process group", "SIGKILL to its process group",
                     "not passed on (the monitor stopped)"):
            if want not in err:
                failures.append("stderr lacks: " + want)
        if monitor.p.returncode != 0:
            failures.append("exit %d, want 0" % monitor.p.returncode)
        left = [pid for pid in stuck_pids(folder) if alive(pid)]
        if left:
            failures.append("the command is still running: %s" % left)
            for pid in left:
                os.killpg(pid, signal.SIGKILL)
        for f in failures:
            print("FAILED (%s): %s" % (how, f))
        return not failures


# Every event leaves two sleeps behind in the command's process group,
# holding the monitor's standard error, one of them deaf to SIGTERM: the
# shell itself ends at once.
LEAVES = ('sleep 45 & echo $! >> pids; (trap "" TERM; exec sleep 45) & echo $! >> pids')


def background_children():
    """What the commands left running in their process groups ends with the
    monitor (SIGTERM, then SIGKILL), so a pipeline reading the monitor's
    output ends too, not 45 s later."""
    with Folder() as folder:
        scenario = os.path.join(folder, "quick.scn")
        with open(scenario, "w") as f:
            f.write(QUICK)
        monitor = Watcher(["--scenario", scenario, "--exec", LEAVES, "--seconds", "4"], folder)
        os.set_blocking(monitor.p.stdout.fileno(), True)
        started = time.monotonic()
        try:
            _, err = monitor.p.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            err = b""
        took = time.monotonic() - started
        left = [pid for pid in stuck_pids(folder) if alive(pid)]
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        if monitor.p.poll() is None:
            monitor.p.kill()
            monitor.p.wait()
        print("--- background children: exit %s, the output closed after %.1f s\n--- stderr\n%s" %
              (monitor.p.returncode, took, err.decode()))
        failures = []
        if not stuck_pids(folder):
            failures.append("no command ran")
        if left:
            failures.append("still running after the monitor: %s" % left)
        if took >= 30:
            failures.append("the monitor's output stayed open for 30 s")
        for want in (b"left running: SIGTERM to their process groups",
                     b"ignored SIGTERM for 2 s: SIGKILL to them"):
            if want not in err:
                failures.append("stderr lacks: %s" % want.decode())
        for f in failures:
            print("FAILED (background children): %s" % f)
        return not failures


def main():
    results = [run_case(how) for how in ("seconds", "signal")] + [background_children()]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
