"""A shipped scenario played next to the monitor as it is, start to stop:
the monitor's built-in simulator plays it (--scenario, --json) and the
monitor ends with the scenario's stop. Its events must tell the whole story:
an unplugged port or a silent module it finds again by itself.
    test_stories.py SCENARIO"""
import json
import sys

from monitor_run import Folder, run

# Each shipped story as the monitor tells it: emergencies by code (E0), the
# connection lost and back, the DC input going (dcin lost) and coming back
# (dcin present). The tests' own account, not read from the scenarios.
STORIES = {
    "normal": [],
    "power-cut": ["E0", "dcin lost", "E6", "dcin present"],
    "long-outage": ["E0", "dcin lost", "E5", "lost"],
    "overheat": ["E1"],
    "flapping": ["E0", "dcin lost", "E6", "dcin present"] * 3,
    "unplug": ["lost", "back"],
    "silent": ["lost", "back"],
}


def told(events):
    """The story in the monitor's events."""
    story, dcin = [], None
    for e in events:
        if e["kind"] == "emergency":
            story.append("E%d" % e["code"])
        elif e["kind"] == "connection" and e["state"] in ("lost", "back"):
            story.append(e["state"])
        elif e["kind"] == "status" and isinstance(e["values"]["dcin"], bool):
            if dcin is not None and e["values"]["dcin"] != dcin:
                story.append("dcin present" if e["values"]["dcin"] else "dcin lost")
            dcin = e["values"]["dcin"]
    return story


def main(scenario):
    want = STORIES[scenario]
    with Folder() as folder:
        # normal has no stop: 20 s of it.
        rc, out, _ = run(["--scenario", scenario, "--json"] +
                         (["--seconds", "20"] if scenario == "normal" else []), folder, timeout=300)
    events = [json.loads(line) for line in out.splitlines()]
    got = told(events)
    print("story told: %r" % got)
    problems = []
    if got != want:
        problems.append("the story told was %r, not %r" % (got, want))
    statuses = [e for e in events if e["kind"] == "status"]
    if not statuses:
        problems.append("no status at all")
    if scenario == "overheat":
        hottest = max(e["values"]["temperature"] or 0 for e in statuses)
        if hottest <= 59.85:
            problems.append("the temperature reached only %s" % hottest)
    if rc != 0:
        problems.append("exit %d" % rc)
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
