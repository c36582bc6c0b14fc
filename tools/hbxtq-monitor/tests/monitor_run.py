"""What the monitor's tests share: a temp folder, the monitor and the
simulator as child processes, and waiting for a condition with a bound
(never a fixed sleep)."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MONITOR = os.environ["HBXTQ_MONITOR"]
SIM = os.environ["HBXTQ_SIM"]


def wait_for(condition, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out after %s s waiting for %s" % (timeout, what))


class Folder:
    """A temp folder of the test's own, removed at the end."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="hbxtq-monitor-test-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def run(args, cwd, timeout=60, env=None, user=None):
    """Runs the monitor to its end: (exit code, stdout, stderr)."""
    command = [MONITOR] + args
    if user:
        command = ["setpriv", "--reuid", user, "--regid", "nogroup", "--clear-groups"] + command
    p = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout,
                       env=env)
    sys.stdout.write("$ %s\n--- stdout\n%s--- stderr\n%s--- exit %d\n" %
                     (" ".join(args), p.stdout, p.stderr, p.returncode))
    return p.returncode, p.stdout, p.stderr


class Sim:
    """hbxtq-sim in `folder`: the host opens ./dev/ttyS0 from there."""

    def __init__(self, folder, *args):
        self.folder = folder
        self.link = os.path.join(folder, "dev", "ttyS0")
        self.p = subprocess.Popen([SIM, "--dir", folder] + list(args), stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        wait_for(lambda: os.path.islink(self.link), 20, "the simulator's link")

    def stop(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
        self.p.wait(timeout=20)
        wait_for(lambda: not os.path.lexists(self.link), 20, "the link to go")


class Watcher:
    """The monitor running in the background with --json: its lines parsed
    as they come."""

    def __init__(self, args, cwd):
        self.p = subprocess.Popen([MONITOR, "--json"] + args, cwd=cwd, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        os.set_blocking(self.p.stdout.fileno(), False)
        self.events = []
        self._partial = ""

    def _read(self):
        try:
            chunk = os.read(self.p.stdout.fileno(), 65536)
        except BlockingIOError:
            chunk = b""
        if chunk:
            self._partial += chunk.decode()
            *lines, self._partial = self._partial.split("\n")
            for line in lines:
                print("  " + line)
                self.events.append(json.loads(line))

    def follow(self, until, timeout, what):
        """Reads the monitor's lines as they come until `until()` holds."""
        def done():
            self._read()
            return until()
        return wait_for(done, timeout, what)

    def wait_event(self, match, timeout, what, start=0):
        def found():
            self._read()
            for e in self.events[start:]:
                if match(e):
                    return e
            return None
        return wait_for(found, timeout, what)

    def stop(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
        os.set_blocking(self.p.stdout.fileno(), True)
        out, err = self.p.communicate(timeout=30)
        self._partial += out.decode()
        self._read_rest()
        sys.stdout.write("--- monitor stderr\n%s" % err.decode())
        return self.p.returncode

    def _read_rest(self):
        for line in self._partial.split("\n"):
            if line:
                print("  " + line)
                self.events.append(json.loads(line))
        self._partial = ""
