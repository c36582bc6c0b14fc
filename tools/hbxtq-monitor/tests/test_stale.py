"""While the module is lost or silent the monitor shows the values it last
heard as stale, never as current: the INFO tables of the human view between
a loss and the return, and --info when the module goes quiet or the port
hangs up before the round is complete (exit 4 or 3, as for a silent module
and a port that went)."""
import json
import os
import re
import sys

from monitor_run import Folder, run

HEADER = re.compile(r"^\S+ (\[built-in simulator\] )?INFO (\S+)( \(stale: .*\))?:$")
STALE_NOTE = "(stale: the module is not answering; values as last heard at "


def tables(out):
    """The INFO tables of a human view, each with the phase it came in:
    before the loss, lost (until the return) or back."""
    found, phase, lines = [], "before", out.splitlines()
    for n, line in enumerate(lines):
        if "CONNECTION lost:" in line:
            phase = "lost"
        elif "CONNECTION back:" in line:
            phase = "back"
        match = HEADER.match(line)
        if match:
            rows = [r.split(None, 1) for r in lines[n + 1:n + 12]]
            found.append((phase, line, {key: value for key, value in rows}))
    return found


def stale_rows_right(values):
    """Every value known is marked stale; one not reported stays unknown."""
    return all(v == "unknown" or v.endswith(" (stale)") for v in values.values())


def info_tables_across_unplug():
    with Folder() as folder:
        rc, out, _ = run(["--scenario", "unplug", "--info-every", "1"], folder, timeout=200)
    problems = [] if rc == 0 else ["unplug story: exit %d" % rc]
    found = tables(out)
    by_phase = {p: [t for t in found if t[0] == p] for p in ("before", "lost", "back")}
    print("tables: %s" % {p: len(t) for p, t in by_phase.items()})
    if not all(by_phase.values()):
        problems.append("tables before the loss, while lost and after the return")
    for phase, header, values in found:
        stale = phase == "lost"
        if stale != (STALE_NOTE in header) or (stale and not stale_rows_right(values)):
            problems.append("%s table shown %s: %s %s" %
                            (phase, "as current" if stale else "as stale", header, values))
        elif not stale and any("stale" in v for v in values.values()):
            problems.append("%s table has stale values: %s" % (phase, values))
        elif stale and values.get("fwversion") != "V1.02 (stale)":
            problems.append("the stale table holds what was heard, not a new record: %s" % values)
    return problems


def scenario(folder, step):
    """A module that does `step` 3 s after the host's first command, in the
    middle of the host's first round."""
    path = os.path.join(folder, "quiet.scn")
    with open(path, "w") as f:
        f.write("# %s before the round is complete\n3 %s\n60 stop\n" % (step, step))
    return path


def info_of_a_module_gone_quiet():
    problems = []
    with Folder() as folder:
        rc, out, err = run(["--scenario", scenario(folder, "silent"), "--info"], folder)
    found = tables(out)
    if rc != 4 or "no answer for 10 s: the state printed is as it was last heard" not in err:
        problems.append("silent: exit %d (want 4 and the reason)" % rc)
    if len(found) != 1 or STALE_NOTE not in found[0][1] or not stale_rows_right(found[0][2]):
        problems.append("silent: one table, every known value stale")
    elif found[0][2]["fwversion"] != "V1.02 (stale)":
        problems.append("silent: the values the module gave are there")

    with Folder() as folder:
        rc, out, err = run(["--scenario", scenario(folder, "unplug"), "--info", "--json"], folder)
    lines = [json.loads(line) for line in out.splitlines()]
    if rc != 3 or "port hung up" not in err:
        problems.append("unplug: exit %d (want 3, the port hung up)" % rc)
    if (len(lines) != 2 or lines[0]["kind"] != "info" or lines[0]["stale"] is not True or
            not isinstance(lines[0].get("heard"), str) or lines[0]["values"]["fwversion"] != "V1.02"
            or lines[1]["kind"] != "error" or lines[1]["exit"] != 3):
        problems.append("unplug: a stale info (with when it was heard), then the error")
    return problems


def main():
    problems = info_of_a_module_gone_quiet() + info_tables_across_unplug()
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
