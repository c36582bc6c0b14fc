"""No control reaches the monitor's reader, whatever the module sends or the
operator types: a version text with a C1 control (CSI as UTF-8, C2 9B, or as
a byte of its own, 9B, which an 8-bit terminal takes as CSI) and DEL, and a
port name with ESC and a line end, in every view and in the error
messages; the simulator's messages too. Only the lines' own ends are left."""
import re
import subprocess
import sys

from monitor_run import MONITOR, SIM, Folder, Sim

VERSION = b"V1\xc2\x9b2J\x9b0m\x7f".decode("utf-8", "surrogateescape")
PORT = "./dev/\x1b[31mred\nline"


def controls(text):
    """The controls in `text` (bytes that are no UTF-8 show as surrogates),
    line ends between lines excepted."""
    found = []
    for line in text.split("\n"):
        for ch in line:
            code = ord(ch)
            if code < 0x20 or code == 0x7F or 0x80 <= code <= 0x9F or 0xDC80 <= code <= 0xDC9F:
                found.append(hex(code))
    return found


def run(args, folder):
    """The monitor to its end: (exit code, stdout, stderr), the bytes that
    are no UTF-8 kept as surrogates; printed with every control escaped."""
    p = subprocess.run([MONITOR] + args, cwd=folder, capture_output=True, timeout=60)
    out, err = (b.decode("utf-8", "surrogateescape") for b in (p.stdout, p.stderr))
    print("$ %r\n--- stdout\n%s\n--- stderr\n%s\n--- exit %d" %
          (args, ascii(out), ascii(err), p.returncode))
    return p.returncode, out, err


def main():
    failures = []
    with Folder() as folder:
        sim = Sim(folder, "--version", VERSION)
        try:
            for args in (["--info"], ["--info", "--json"], ["--device-version"],
                         ["--device-version", "--json"], ["--seconds", "12"],
                         ["--seconds", "12", "--json"]):
                rc, out, err = run(["./dev/ttyS0"] + args, folder)
                if rc != 0:
                    failures.append("%s: exit %d" % (" ".join(args), rc))
                for name, text in (("stdout", out), ("stderr", err)):
                    if controls(text):
                        failures.append("%s: %s carries %s" % (" ".join(args), name,
                                                               controls(text)))
                if "--json" not in args and "V1" not in out:
                    failures.append("%s: the version is not shown" % " ".join(args))
        finally:
            sim.stop()
        for args in ([PORT], [PORT, "--json"], [PORT, "--info"]):
            rc, out, err = run(args, folder)
            if rc != 3:
                failures.append("odd port name %r: exit %d, want 3" % (args, rc))
            for name, text in (("stdout", out), ("stderr", err)):
                if controls(text):
                    failures.append("odd port name %r: %s carries %s" % (args, name,
                                                                        controls(text)))
            if not re.search(r"\\x1b\[31mred\\nline", err):
                failures.append("odd port name %r: the name is not shown as \\x1b ... \\n" %
                                (args,))
        # The simulator echoes an odd scenario name the same way.
        p = subprocess.run([SIM, "--scenario", "x\x1b[2Jy.scn"], cwd=folder, capture_output=True,
                           timeout=60)
        print("$ hbxtq-sim --scenario 'x\\x1b[2Jy.scn'\n--- stderr\n%s" % ascii(p.stderr))
        if p.stderr != b"hbxtq-sim: cannot read the scenario x\\x1b[2Jy.scn: No such file or directory\n":
            failures.append("hbxtq-sim echoes an odd scenario name as %r" % p.stderr)
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
