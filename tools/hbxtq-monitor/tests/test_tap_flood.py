"""hbxtq-sim --tap next to a module that never ends its line (noise, a
module at another baud rate): 20 MiB with no CR or LF, then an emergency.

The test plays the module on a pseudo-terminal of its own (its slave's link
is the module's port) and the host on the tap's link. The tap must stay up
with its resident memory small, the host must get the emergency after the
noise, the module the host's command, and the trace must hold the noise in
records of at most 4096 bytes, those cut there followed by the note that the
line goes on, that read back as the bytes the module sent."""
import os
import re
import select
import signal
import subprocess
import sys
import termios
import time
import tty

from monitor_run import SIM, Folder, wait_for

FLOOD = 20 << 20
RECORD = 4096
# A robustness bound, not a goal: the tap holds one record each way, the
# queue for the module's port and its reading buffer.
MOST_RSS_KB = 64 << 10
BOUND = 120  # seconds for the flood to pass, however slow the build

PATTERN = bytes(range(0x20, 0x7F)) + b"\xfe"  # printable, and a byte of noise
ESCAPES = {b"r": b"\r", b"n": b"\n", b"t": b"\t", b"\\": b"\\"}


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def unescaped(shown):
    """The bytes a record's visible text stands for (\\r \\n \\t \\\\ \\xNN)."""
    return re.sub(rb"\\(x[0-9a-fA-F]{2}|.)",
                  lambda m: bytes([int(m.group(1)[1:], 16)]) if len(m.group(1)) == 3
                  else ESCAPES[m.group(1)], shown)


def records(path, direction):
    """The bytes of each record of `direction`, and the notes, in file order."""
    got, notes = [], []
    with open(path, "rb") as f:
        for line in f:
            m = re.match(rb"^ *[0-9.]+ ([<>*]) (.*)\n$", line)
            if not m:
                continue
            if m.group(1) == direction:
                got.append(unescaped(m.group(2)))
            elif m.group(1) == b"*":
                notes.append(m.group(2).decode(errors="replace"))
    return got, notes


def main():
    problems = []
    with Folder() as module_dir, Folder() as host_dir:
        module, port = os.openpty()
        tty.setraw(port, termios.TCSANOW)
        os.set_blocking(module, False)
        os.makedirs(os.path.join(module_dir, "dev"))
        os.symlink(os.ttyname(port), os.path.join(module_dir, "dev", "ttyS0"))
        trace = os.path.join(host_dir, "module.trace")
        # Its notes of dropped bytes go to a file: a pipe nobody reads would
        # stop the tap.
        log = open(os.path.join(host_dir, "tap.log"), "w+b")
        # A sanitizer's quarantine keeps what the tap freed (256 MiB by
        # default): kept small, the figure is the tap's own.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                     "quarantine_size_mb=8"]))
        tap = subprocess.Popen([SIM, "--tap", "./dev/ttyS0", "--dir", host_dir, "--trace", trace],
                               cwd=module_dir, stdout=log, stderr=subprocess.STDOUT, env=env)
        flood = PATTERN * (FLOOD // len(PATTERN)) + PATTERN[:FLOOD % len(PATTERN)]
        try:
            link = os.path.join(host_dir, "dev", "ttyS0")
            wait_for(lambda: os.path.islink(link), 20, "the tap's link")
            host = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            tty.setraw(host, termios.TCSANOW)
            end = time.monotonic() + BOUND
            heard, at_module, most = b"", b"", 0

            def step(writing, wait=1):
                """One round of the line: what is written, what the host and
                the module's end got. False when nothing came or went."""
                nonlocal heard, at_module
                if time.monotonic() > end or tap.poll() is not None:
                    raise AssertionError("the tap ended, or the line was not done in %d s" % BOUND)
                readable, writable, _ = select.select([host, module], [module] if writing else [],
                                                      [], wait)
                n = os.write(module, writing[:65536]) if module in writable else 0
                if host in readable:
                    heard = (heard + os.read(host, 65536))[-64:]
                if module in readable:
                    at_module += os.read(module, 256)
                return n if n or readable else None

            # The noise, the host reading all along (the tap drops what a
            # host's line cannot take).
            noise, sent = memoryview(flood), 0
            while sent < len(flood):
                n = step(noise[sent:]) or 0
                if (sent + n) >> 20 != sent >> 20:  # each MiB
                    most = max(most, rss_kb(tap.pid))
                sent += n
            # Once the host's line is empty, an emergency and a command.
            while step(b"", 0.5) is not None:
                pass
            os.write(module, b"EMSD0\r")
            os.write(host, b"USTG\r")
            while b"EMSD0\r" not in heard or b"USTG\r" not in at_module:
                step(b"")
            most = max(most, rss_kb(tap.pid))
            print("sent %d bytes and EMSD0; the tap's VmRSS at most %d kB" % (len(flood), most))
            if most >= MOST_RSS_KB:
                problems.append("the tap's VmRSS reached %d kB" % most)
            os.close(host)
        finally:
            if tap.poll() is None:
                tap.send_signal(signal.SIGTERM)
            tap.wait(timeout=60)
            log.seek(0)
            sys.stdout.write("--- tap\n" + log.read().decode(errors="replace")[-4000:])
            log.close()
            os.close(module)
            os.close(port)
        if tap.returncode != 0:
            problems.append("the tap exited %d" % tap.returncode)

        got, notes = records(trace, b"<")
        goes_on = [n for n in notes if n.startswith("the '<' line goes on in the next record")]
        print("%d module records, %d said to go on" % (len(got), len(goes_on)))
        if b"".join(got) != flood + b"EMSD0\r":
            problems.append("the trace's module records are not the bytes sent (%d of %d)" %
                            (len(b"".join(got)), len(flood) + 6))
        if max(map(len, got)) > RECORD:
            problems.append("a record of %d bytes" % max(map(len, got)))
        # A record is cut at the bound, with its note; a pause of the flood
        # longer than the tap's quiet gap ends one early, without.
        if len(goes_on) < FLOOD // RECORD // 2:
            problems.append("%d notes that the line goes on, for %d records" %
                            (len(goes_on), len(got)))
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
