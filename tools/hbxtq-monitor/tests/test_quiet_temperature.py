"""The monitor as a person keeps it on a screen, and as a script reads it.

power-cut  the built-in power cut in the human view: the module's
           temperature drifts by tenths of a degree (a document of the
           library's each time), and a line whose only news is the
           temperature comes only once it moved half a degree from the one
           last shown. So there are a few such lines a minute at most (the
           module warms up on battery: those are real moves), where every
           tenth was a line of its own before.
idle       a module on line with nothing happening for a minute, its
           temperature swinging 0.6 degrees around its rest: a few lines
           in all (the connection, the first state and the state once the
           round is complete), no INFO table unless asked for.
slow-discharge  on battery with a discharge too slow to move a value for
           seconds: the time left still comes at its pace (a status every
           5 s at least), in --json and in the human view."""
import json
import os
import re
import sys

from monitor_run import Folder, run

TIME = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d{3}) ")
MOVE = re.compile(r"^(max)?temperature ([\d.]+) C \(was ([\d.]+) C\)$")


def seconds(line):
    h, m, s = TIME.match(line).groups()
    return int(h) * 3600 + int(m) * 60 + float(s)


def power_cut():
    with Folder() as folder:
        rc, out, _ = run(["--info-every", "0"], folder, timeout=150)
        assert rc == 0, "monitor exit %d" % rc
        lines = out.splitlines()
        statuses = [l for l in lines if "STATUS: " in l]
        temperature_only = []
        for line in statuses[1:]:  # the first tells the whole state
            changes = line.split("STATUS: ", 1)[1].split(", ")
            moves = [MOVE.match(c) for c in changes]
            for c, m in zip(changes, moves):
                if m:
                    assert abs(float(m.group(2)) - float(m.group(3))) >= 0.495, (
                        "a temperature step within half a degree: %s" % line)
            if all(moves):
                temperature_only.append(line)
        minutes = (seconds(lines[-1]) - seconds(lines[0])) / 60
        print("%d status lines, %d of them temperature only, in %.1f min" %
              (len(statuses), len(temperature_only), minutes))
        assert len(statuses) > 20, "the power cut's story is missing"
        # A few a minute: the test's bound on "few", well below a line per
        # tenth of a degree (25 in this story before).
        assert len(temperature_only) <= 6 * max(minutes, 1), temperature_only


def scenario(folder, text):
    path = os.path.join(folder, "story.scn")
    with open(path, "w") as f:
        f.write(text)
    return path


# On line, charging nothing: only the sim's own drift of the temperature
# (0.3 degrees either way, a 40 s period) moves.
IDLE = """0 charge-rate 0
0 wait-for-round
60 stop
"""


def idle():
    with Folder() as folder:
        rc, out, _ = run(["--scenario", scenario(folder, IDLE)], folder, timeout=150)
        assert rc == 0, "monitor exit %d" % rc
        lines = out.splitlines()
        print("%d lines in a minute on line" % len(lines))
        assert not [l for l in lines if " INFO " in l], "the INFO table, not asked for"
        # The connection, the first state, the round's: at most two more.
        assert len(lines) <= 5, lines


# On battery from 2 s after the round, 0.02 % a second: the capacity falls
# a percent in 50 s, the time left by the second.
SLOW = """0 input-lost-delay 360
0 discharge-rate 0.02
0 charge-rate 0
0 wait-for-round
2 cut
35 stop
"""
PACE = 5  # the session's kRuntimeEvery
SLACK = 1.5


def runtime_gaps(times):
    return [b - a for a, b in zip(times, times[1:])]


def slow_discharge():
    with Folder() as folder:
        story = scenario(folder, SLOW)
        rc, out, _ = run(["--json", "--scenario", story], folder, timeout=150)
        assert rc == 0, "monitor exit %d" % rc
        events = [json.loads(l) for l in out.splitlines()]
        said = [e for e in events if "runtime" in e and e["kind"] in ("status", "emergency")]
        assert len(said) >= 5, "the time left was hardly said: %s" % said
        times = [seconds(e["time"][11:23] + " ") for e in said]
        gaps = runtime_gaps(times)
        print("json: %d events with the runtime, gaps %s" % (len(said), gaps))
        assert max(gaps) <= PACE + SLACK, gaps
        left = [e["runtime"] for e in said]
        assert left == sorted(left, reverse=True), "the time left counts down: %s" % left

        rc, out, _ = run(["--scenario", story], folder, timeout=150)
        assert rc == 0, "monitor exit %d" % rc
        lines = [l for l in out.splitlines() if "; runtime " in l]
        gaps = runtime_gaps([seconds(l) for l in lines])
        print("human view: %d lines with the runtime, gaps %s" % (len(lines), gaps))
        assert len(lines) >= 5 and max(gaps) <= PACE + SLACK, lines


CASES = {"power-cut": power_cut, "idle": idle, "slow-discharge": slow_discharge}

if __name__ == "__main__":
    CASES[sys.argv[1] if len(sys.argv) > 1 else "power-cut"]()
