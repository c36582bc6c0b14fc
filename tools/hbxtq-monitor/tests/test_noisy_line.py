"""A minute of a noisy module that ends its lines with CR LF: two bytes of
noise before every fourth line (the library cannot read that one) and a lone
LF after every line (the library prints "unknown reply" for each). The
monitor watches it once for a person and once for a script, side by side.
What it prints must stay readable: no line said twice, a bounded amount,
and every value the module gave, as the module gave it."""
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from monitor_run import MONITOR, Folder, Sim

SECONDS = 60
# Tags of the numbers and how the library shows what the module sent.
NUMBERS = {
    "B22": ("capacity", lambda raw: raw),
    "B04": ("batteryvoltage", lambda raw: raw),
    "B11": ("batterylife", lambda raw: raw),
    "UVLG": ("inputlostdelay", lambda raw: raw),
    "UCFG": ("cutoffdelay", lambda raw: raw),
    "B03": ("temperature", lambda raw: round(raw / 10 - 273.15, 2)),
}
STAMP = re.compile(r"^\d\d:\d\d:\d\d\.\d{3} ")


def watch(folder, view):
    """The monitor on the simulator in `folder` for a minute: (exit, out, err)."""
    sim = Sim(folder, "--line-end", "crlf", "--noise", "4", "--trace",
              os.path.join(folder, "trace"))
    try:
        p = subprocess.run([MONITOR, "./dev/ttyS0", "--seconds", str(SECONDS)] + view, cwd=folder,
                           capture_output=True, text=True, errors="replace", timeout=SECONDS + 60)
    finally:
        sim.stop()
    return p.returncode, p.stdout, p.stderr


def given(folder):
    """Every value the module sent on a line the host could read, by key."""
    values = {key: set() for key, _ in NUMBERS.values()}
    with open(os.path.join(folder, "trace"), errors="replace") as f:
        for line in f:
            m = re.search(r" < (\w+):([0-9A-F]{4})\\r\\n$", line)
            if m and m.group(1) in NUMBERS:
                key, shown = NUMBERS[m.group(1)]
                values[key].add(shown(int(m.group(2), 16)))
    return values


def main():
    problems = []

    def check(condition, text):
        if not condition:
            problems.append(text)

    with Folder() as human_dir, Folder() as script_dir:
        with ThreadPoolExecutor(2) as pool:
            human = pool.submit(watch, human_dir, ["--info-every", "30"])
            script = pool.submit(watch, script_dir, ["--json"])
            (h_rc, h_out, h_err), (j_rc, j_out, j_err) = human.result(), script.result()
        module = given(script_dir)
        human_given = given(human_dir)
    print("--- human stdout\n%s--- human stderr\n%s--- json stderr\n%s" % (h_out, h_err, j_err))
    print("json lines: %d, %d bytes" % (len(j_out.splitlines()), len(j_out)))
    check(h_rc == 0 and j_rc == 0, "exits %d and %d" % (h_rc, j_rc))

    # A person: no event said twice, the library's noise said once and counted.
    events = [l for l in h_out.splitlines() if STAMP.match(l)]
    check(len(events) == len(set(events)), "a line said twice")
    said = [l[13:] for l in events if "STATUS: " in l]
    check(all(a != b for a, b in zip(said, said[1:])), "the same status twice in a row")
    check(len(h_out) < 30000 and len(events) < 200, "%d bytes, %d lines in a minute" %
          (len(h_out), len(events)))
    noise = [l for l in h_err.splitlines() if l.startswith("library: unknown reply")]
    check(1 <= len(noise) <= 3, "%d lines about unreadable replies" % len(noise))
    check(any("more in" in l for l in noise), "no count of the unreadable replies")
    tables = h_out.split(" INFO ./dev/ttyS0:\n")[1:]
    check(tables and "unknown" not in tables[-1], "the whole state still has unknown values")
    for key, shown in NUMBERS.values():
        row = re.search(r"^    %s +(-?[\d.]+)" % key, tables[-1] if tables else "", re.M)
        check(row and float(row.group(1)) in human_given[key],
              "human %s %s is none the module gave" % (key, row and row.group(1)))

    # A script: every object valid, no status repeated, all values as given.
    objects = [json.loads(l) for l in j_out.splitlines()]
    statuses = [o for o in objects if o["kind"] == "status"]
    check(all(a["values"] != b["values"] for a, b in zip(statuses, statuses[1:])),
          "the same status object twice in a row")
    check(len(objects) < 200, "%d objects in a minute" % len(objects))
    logs = [json.loads(l) for l in j_err.splitlines() if l.startswith("{")]
    check(1 <= len([o for o in logs if o["text"].startswith("unknown reply")]) <= 3,
          "unreadable replies not said once with a count")
    last = statuses[-1]["values"] if statuses else {}
    check(all(v is not None for v in last.values()), "values still unknown: %r" % last)
    # hbx is whether the last USTG reply could be read, not a value of the module's.
    check(last.get("fwversion") == "V1.02" and last.get("dcin") and last.get("battery"),
          "version and flags: %r" % last)
    check(any(s["values"]["hbx"] for s in statuses), "never an answer to USTG")
    for key, _ in NUMBERS.values():
        check(last.get(key) in module[key], "%s %r is none the module gave (%r)" %
              (key, last.get(key), sorted(module[key])))
    check(last.get("maxtemperature", 0) >= last.get("temperature", 1), "highest below current")

    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
