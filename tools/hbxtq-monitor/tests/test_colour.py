"""Emergencies stand out in colour on a terminal only: not through a pipe,
not with NO_COLOR set. A scenario file cuts the power at once."""
import os
import pty
import subprocess
import sys

from monitor_run import MONITOR, Folder

RED = b"\033[1;31m"


def emergency_output(folder, on_terminal, env):
    scenario = os.path.join(folder, "cut.scn")
    with open(scenario, "w") as f:
        f.write("1 cut\n3 stop\n")
    args = [MONITOR, "--scenario", scenario, "--info-every", "0"]
    if not on_terminal:
        return subprocess.run(args, env=env, capture_output=True, timeout=60).stdout
    master, slave = pty.openpty()
    p = subprocess.Popen(args, env=env, stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: the monitor closed its end
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    p.wait(timeout=60)
    return out


def main():
    plain = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    cases = [
        ("terminal", True, plain, True),
        ("terminal, NO_COLOR=1", True, dict(plain, NO_COLOR="1"), False),
        ("pipe", False, plain, False),
    ]
    failed = 0
    with Folder() as folder:
        for name, on_terminal, env, coloured in cases:
            out = emergency_output(folder, on_terminal, env)
            print("%s: %r" % (name, out[-400:]))
            if b"EMERGENCY 0: DC-IN is Losted" not in out or (RED in out) != coloured:
                print("FAILED: %s: colour %s expected" % (name, "in" if coloured else "out"))
                failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
