"""A whole power cut on the built-in simulator, read as a script and a
monitoring system would: every --json line through a real JSON parser, the
--prom file through Prometheus's own parser, and the --exec command's
record of what it was given and when it ran."""
import json
import os
import re
import sys
import time

from prometheus_client.parser import text_string_to_metric_families

from monitor_run import Folder, run

RFC3339_MS = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")

# One command at a time: each run writes its start and its end, slowly.
EXEC = ('echo "start $HBXTQ_EVENT_KIND|$HBXTQ_EVENT_CODE|$HBXTQ_EVENT_STATE|'
        '$HBXTQ_EVENT_TEXT|$HBXTQ_EVENT_TIME|$HBXTQ_EVENT_SIMULATED" >> exec.log; sleep 0.3; '
        'echo end >> exec.log')


# The value table's deadbands and their hysteresis steps.
DEADBANDS = {"temperature": (0.5, 0.1), "maxtemperature": (0.5, 0.1), "batteryvoltage": (50, 4)}


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def metrics(path):
    with open(path) as f:
        text = f.read()
    values = {}
    for family in text_string_to_metric_families(text):
        for s in family.samples:
            values[(s.name, tuple(sorted(s.labels.items())))] = s.value
    return values


def main():
    with Folder() as folder:
        prom = os.path.join(folder, "hbxtq.prom")
        # The built-in power-cut scenario ends by itself, and so does the monitor.
        rc, out, err = run(["--json", "--prom", prom, "--exec", EXEC], folder, timeout=150)
        check(rc == 0, "monitor exit %d" % rc)
        events = [json.loads(line) for line in out.splitlines()]
        first = next(e for e in events if e["kind"] == "status")
        cut = next(e for e in events if e["kind"] == "emergency" and e["code"] == 0)
        i = events.index(cut)
        back = next(e for e in events[i:] if e["kind"] == "emergency" and e["code"] == 6)
        j = events.index(back)
        check(any(e["kind"] == "status" and e["values"]["dcin"] is False for e in events[i:j]),
              "DC input lost in a status")
        check(any(e["kind"] == "status" and e["values"]["dcin"] is True for e in events[j:]),
              "DC input present again")

        for e in events:
            check(RFC3339_MS.match(e["time"]), "time stamp %r" % e["time"])
            check(e["kind"] in ("connection", "status", "emergency"), "kind %r" % e["kind"])
            # A script watching several modules tells them apart; this one is no module.
            check(e["port"] == "./dev/ttyS0" and e["simulated"] is True, "port, simulated: %r" % e)
        # A status only when something changed, and it says what: every value
        # that differs from the line before, but a temperature or the battery
        # voltage only once it moved its deadband from the one last said, and
        # back against its last move a step beyond it (the test's own copy of
        # the deadbands). On battery a status may say only the runtime; the
        # state once the round is complete is whole again.
        statuses = [e for e in events if e["kind"] == "status"]
        said = dict(statuses[0]["values"])
        way_said = {}
        for before, after in zip(statuses, statuses[1:]):
            check(after["changed"] or "runtime" in after, "a status without a change: %r" % after)
            if len(after["changed"]) == len(after["values"]):
                said, way_said = dict(after["values"]), {}
                continue
            news, ways = [], {}
            for k, now in after["values"].items():
                if k in DEADBANDS and None not in (now, said[k]):
                    band, step = DEADBANDS[k]
                    way = (now > said[k]) - (now < said[k])
                    needed = band + (step if way and way == -way_said.get(k, 0) else 0)
                    moved = abs(now - said[k]) >= needed - 0.005
                    ways[k] = way
                else:
                    moved = now != before["values"][k]
                if moved:
                    news.append(k)
            check(sorted(after["changed"]) == sorted(news), "changed %r" % after)
            for k in news:
                said[k] = after["values"][k]
                way_said[k] = ways.get(k, 0)
        # The runtime only on battery: from the whole ride-through (DC-in
        # lost delay 120 s and cut-off delay 5 s) counted from the loss, or
        # less once the capacity's fall says the battery empties first.
        for e in events[:i] + events[j:]:
            check("runtime" not in e, "a runtime on line: %r" % e)
        on_battery = events[i:j]
        check(all("runtime" in e for e in on_battery if e["kind"] != "connection"),
              "a status or emergency on battery without its runtime")
        left = [e["runtime"] for e in on_battery if "runtime" in e]
        print("runtime on battery:", left)
        check(left[0] in (124, 125), "the runtime at the loss: %r" % left[0])
        check(all(0 < r <= 125 for r in left) and left[-1] < left[0] - 20,
              "the runtime counting down: %r" % left)
        check(cut["text"] == "DC-IN is Losted", "emergency text %r" % cut["text"])
        check(back["text"] == "Restores power to HBX-TQ DC-IN", "text %r" % back["text"])

        # Values not reported yet are null, never a made-up 0 or "lost".
        v = first["values"]
        check(v["temperature"] is None, "temperature before any B03 reply: %r" % v)
        for e in events[:i]:
            if e["kind"] == "status":
                check(e["values"]["dcin"] in (True, None), "dcin before the cut: %r" % e)
        full = [e["values"] for e in events if e["kind"] == "status" and
                e["values"]["batteryvoltage"] is not None]
        check(full, "a status with every value")
        f = full[-1]
        check(f["hbx"] is True and isinstance(f["capacity"], int) and
              isinstance(f["temperature"], float) and isinstance(f["batteryvoltage"], int) and
              f["fwversion"] == "V1.02", "value types: %r" % f)

        m = metrics(prom)
        print("prometheus file:", m)
        code = lambda c: (("code", str(c)), ("text", cut["text"] if c == 0 else back["text"]))
        check(m[("hbxtq_emergencies_total", code(0))] == 1, "one power cut counted")
        check(m[("hbxtq_emergencies_total", code(6))] == 1, "one return counted")
        check(m[("hbxtq_dc_input_present", ())] == 1, "DC input present")
        check(m[("hbxtq_module_answering", ())] == 1, "module answering")
        check(m[("hbxtq_simulated", ())] == 1, "the built-in simulator said so")
        check(m[("hbxtq_battery_voltage_volts", ())] == f["batteryvoltage"] / 1000, "volts")
        check(m[("hbxtq_capacity_ratio", ())] == f["capacity"] / 100, "capacity ratio")
        check(m[("hbxtq_input_lost_delay_seconds", ())] == 120, "delay")
        check(abs(m[("hbxtq_last_event_timestamp_seconds", ())] - time.time()) < 120, "time")
        leftovers = [n for n in os.listdir(folder) if n.startswith(".hbxtq.prom")]
        check(not leftovers, "temporary files left: %r" % leftovers)

        with open(os.path.join(folder, "exec.log")) as f:
            lines = f.read().splitlines()
        print("exec.log:", *lines, sep="\n  ")
        check(lines[0::2] and all(l.startswith("start ") for l in lines[0::2]) and
              all(l == "end" for l in lines[1::2]), "commands overlapped")
        runs = [l[6:].split("|") for l in lines[0::2]]
        check(["connection", "", "connected"] == runs[0][:3], "first run: %r" % runs[0])
        check(["emergency", "0", "", "DC-IN is Losted"] in [r[:4] for r in runs], "cut run")
        check(["emergency", "6", "", back["text"]] in [r[:4] for r in runs], "return run")
        check(all(RFC3339_MS.match(r[4]) for r in runs), "exec time stamps")
        check(all(r[5] == "1" for r in runs), "every command told of the simulator")
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
