"""What hostile clients of the driver socket make the NUT driver hold: its
resident memory (now and at its peak, from /proc) at the start, after a
flood of SETs and after thousands of clients that never read. Prints
figures, asserts nothing.

  bench_driver_memory.py DRIVER SIMULATOR [--sets N] [--clients N] [--dumps N]

The simulator plays the module on a pseudo-terminal in a temporary state
folder; the driver serves it there (-s, in the foreground, as the user
running this); the clients talk to the driver's socket directly, as upsd or
anyone in its group could. Standard library only."""
import argparse
import os
import pwd
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


def wait_for(condition, timeout, what):
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            sys.exit("bench_driver_memory: waited %d s for %s" % (timeout, what))
        time.sleep(0.05)


def memory(pid):
    """(resident, peak resident) in KiB."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values["VmRSS"], values["VmHWM"]


def ended(c):
    """Whether the driver closed c's other end (what it sent stays unread)."""
    p = select.poll()
    p.register(c, select.POLLRDHUP)
    return any(events & (select.POLLHUP | select.POLLRDHUP) for _, events in p.poll(0))


class Control:
    """One client that reads everything, as upsd does: the last lines kept."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.lock = threading.Lock()
        self.lines = []
        self.tracking = 0
        self.pongs = 0
        self.closed = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        partial = b""
        while True:
            chunk = self.sock.recv(65536)
            if not chunk:
                self.closed = True
                return
            partial += chunk
            *lines, partial = partial.split(b"\n")
            with self.lock:
                for line in lines:
                    if line.startswith(b"TRACKING "):
                        self.tracking += 1
                    elif line == b"PONG":
                        self.pongs += 1
                    else:
                        self.lines.append(line)
                del self.lines[:-200]

    def send(self, data):
        self.sock.sendall(data)

    def seen(self, text):
        with self.lock:
            return any(text in line for line in self.lines)

    def round_trip(self, timeout=120):
        """A PING answered: the driver's loop has gone round since."""
        with self.lock:
            want = self.pongs + 1
        self.send(b"PING\n")
        wait_for(lambda: self.pongs >= want or self.closed, timeout, "a PONG")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("simulator")
    parser.add_argument("--sets", type=int, default=100000)
    parser.add_argument("--clients", type=int, default=5000)
    parser.add_argument("--dumps", type=int, default=200, help="DUMPALLs each silent client sends")
    args = parser.parse_args()

    state = tempfile.mkdtemp(prefix="hbxtq-bench-driver-")
    procs = []
    try:
        procs.append(subprocess.Popen([args.simulator, "--dir", state], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        wait_for(lambda: os.path.islink(os.path.join(state, "dev", "ttyS0")), 20, "the simulator")
        env = dict(os.environ, NUT_STATEPATH=state)
        user = pwd.getpwuid(os.geteuid()).pw_name
        driver = subprocess.Popen([args.driver, "-s", "bench", "-x", "port=./dev/ttyS0", "-F", "-q",
                                   "-u", user], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        procs.append(driver)
        path = os.path.join(state, "hbxtq-bench")
        wait_for(lambda: os.path.exists(path), 20, "the driver's socket")

        control = Control(path)
        control.send(b"DUMPALL\n")
        # Settings are taken once the module has answered a full round.
        wait_for(lambda: control.seen(b"DATAOK"), 60, "DATAOK")
        start = memory(driver.pid)
        print("driver resident memory at the start: %d KiB (peak %d KiB)" % start)

        names = (b"ups.delay.shutdown", b"experimental.ups.delay.inputlost")
        values = (b"5", b"30")
        t0 = time.monotonic()
        batch = []
        for i in range(args.sets):
            tracking = b"%064d" % i  # the longest id taken
            batch.append(b'SET %s "%s" TRACKING %s\n' % (names[i % 2], values[i % 2], tracking))
            if len(batch) == 1000:
                control.send(b"".join(batch))
                batch = []
        control.send(b"".join(batch))
        control.round_trip()
        after_sets = memory(driver.pid)
        print("after %d SETs with 64-character ids (%.1f s, %d answered so far): %d KiB (peak %d KiB)"
              % ((args.sets, time.monotonic() - t0, control.tracking) + after_sets))

        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        want = args.clients + 64
        if soft < want:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard), hard))
        count = min(args.clients, resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 64)
        silent = []
        t0 = time.monotonic()
        for _ in range(count):
            c = socket.socket(socket.AF_UNIX)
            c.connect(path)
            try:
                c.sendall(b"DUMPALL\n" * args.dumps)
            except (BrokenPipeError, ConnectionResetError):
                pass  # refused already
            silent.append(c)
        control.round_trip()
        control.round_trip()
        after_clients = memory(driver.pid)
        print("after %d clients that never read, %d DUMPALLs each (%.1f s; %d closed by the "
              "driver): %d KiB (peak %d KiB)"
              % ((count, args.dumps, time.monotonic() - t0, sum(map(ended, silent)))
                 + after_clients))
        print("the reading client is %s" % ("dropped" if control.closed else "still served"))
        for c in silent:
            c.close()
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(state, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
