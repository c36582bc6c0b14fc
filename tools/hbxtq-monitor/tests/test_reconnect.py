"""Reconnecting. The simulator's unplug scenario pulls the port away at 5 s
and plugs a new pseudo-terminal in behind the same link at 15 s; its silent
scenario keeps the port but stops answering from 5 s to 20 s. Either way
the monitor says once that the module is lost and why, retries quietly, and
says when it is back.
    test_reconnect.py unplug|silent"""
import sys

from monitor_run import Folder, Sim, Watcher


# The scenario and what the loss is said to be.
STORIES = {"unplug": "port hung up", "silent": "module silent"}


def main(scenario):
    with Folder() as folder:
        sim = Sim(folder, "--scenario", scenario)
        w = Watcher(["./dev/ttyS0", "--reconnect"], cwd=folder)
        try:
            w.wait_event(lambda e: e["kind"] == "status" and e["values"]["hbx"], 20,
                         "the module answering")
            lost = w.wait_event(lambda e: e.get("state") == "lost", 30, "the loss")
            i = w.events.index(lost)
            back = w.wait_event(lambda e: e.get("state") == "back", 60, "the return", start=i)
            j = w.events.index(back)
            w.wait_event(lambda e: e["kind"] == "status" and e["values"]["hbx"], 20,
                         "a status after the return", start=j)
        finally:
            rc = w.stop()
            sim.stop()
    connection = [e for e in w.events[:j + 1] if e["kind"] == "connection"]
    print("connection events:", connection)
    problems = []
    if [e["state"] for e in connection] != ["connected", "lost", "back"]:
        problems.append("one loss and one return, said once each")
    if STORIES[scenario] not in lost["text"] or "reconnecting" not in lost["text"]:
        problems.append("the loss says why (%s) and that it reconnects" % STORIES[scenario])
    if any(e["kind"] == "status" for e in w.events[i:j]):
        problems.append("no status while the port is away, the return said first")
    if rc != 0:
        problems.append("exit %d" % rc)
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
