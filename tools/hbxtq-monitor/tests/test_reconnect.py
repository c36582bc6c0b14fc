"""Reconnecting, and stopping at the first loss. The simulator's unplug
scenario pulls the port away at 5 s and plugs a new pseudo-terminal in
behind the same link at 20 s; its silent scenario keeps the port but stops
answering from 5 s to 25 s. By default the monitor says once that the
module is lost and why, retries quietly, and says when it is back; with
--exit-on-loss it says the loss and ends, its exit code telling which loss.
Unplugged for 45 s, its back-off has grown to 30 s: the name coming back
cuts it short.
    test_reconnect.py unplug|silent [--exit-on-loss]
    test_reconnect.py long-unplug"""
import os
import sys
import time

from monitor_run import Folder, Sim, Watcher

# The scenario: what the loss is said to be, and the exit code it ends the
# monitor with under --exit-on-loss.
STORIES = {"unplug": ("port hung up", 3), "silent": ("module silent", 4)}


def answering(e):
    return e["kind"] == "status" and e["values"]["hbx"]


def connections(events):
    return [e for e in events if e["kind"] == "connection"]


def reconnects(scenario):
    why, _ = STORIES[scenario]
    with Folder() as folder:
        sim = Sim(folder, "--scenario", scenario)
        w = Watcher(["./dev/ttyS0"], cwd=folder)
        try:
            w.wait_event(answering, 20, "the module answering")
            lost = w.wait_event(lambda e: e.get("state") == "lost", 30, "the loss")
            i = w.events.index(lost)
            back = w.wait_event(lambda e: e.get("state") == "back", 60, "the return", start=i)
            j = w.events.index(back)
            w.wait_event(answering, 20, "a status after the return", start=j)
        finally:
            rc = w.stop()
            sim.stop()
    connection = connections(w.events[:j + 1])
    print("connection events:", connection)
    problems = []
    if [e["state"] for e in connection] != ["connected", "lost", "back"]:
        problems.append("one loss and one return, said once each")
    if why not in lost["text"] or "reconnecting" not in lost["text"]:
        problems.append("the loss says why (%s) and that it reconnects" % why)
    if any(e["kind"] == "status" for e in w.events[i:j]):
        problems.append("no status while the port is away, the return said first")
    if rc != 0:
        problems.append("exit %d" % rc)
    return problems


def stops(scenario):
    why, code = STORIES[scenario]
    with Folder() as folder:
        sim = Sim(folder, "--scenario", scenario)
        w = Watcher(["./dev/ttyS0", "--exit-on-loss"], cwd=folder)
        try:
            w.wait_event(answering, 20, "the module answering")
            w.follow(lambda: w.p.poll() is not None, 60, "the monitor to end at the loss")
        finally:
            rc = w.stop()
            sim.stop()
    connection = connections(w.events)
    print("connection events:", connection)
    problems = []
    if [e["state"] for e in connection] != ["connected", "lost"]:
        problems.append("the loss said once, nothing after it")
    elif why not in connection[-1]["text"] or "reconnecting" in connection[-1]["text"]:
        problems.append("the loss says why (%s), and no reconnecting" % why)
    last = w.events[-1] if w.events else {}
    if last.get("kind") != "error" or last.get("exit") != code or why not in last.get("text", ""):
        problems.append("the stream ends with the error, exit %d" % code)
    if rc != code:
        problems.append("exit %d, not %d" % (rc, code))
    return problems


def back_at_the_plug():
    with Folder() as folder:
        scenario = os.path.join(folder, "long.scn")
        with open(scenario, "w") as f:
            f.write("0 wait-for-round\n5 unplug\n50 plug\n80 stop\n")
        sim = Sim(folder, "--scenario", scenario)
        w = Watcher(["./dev/ttyS0"], cwd=folder)
        try:
            w.wait_event(answering, 20, "the module answering")
            w.wait_event(lambda e: e.get("state") == "lost", 30, "the loss")
            w.follow(lambda: not os.path.lexists(sim.link), 10, "the link to go")
            w.follow(lambda: os.path.lexists(sim.link), 70, "the plug-back")
            plugged = time.monotonic()
            # Generous: the back-off alone would wait up to 30 s.
            w.wait_event(lambda e: e.get("state") == "back", 12, "the return soon after the plug")
            print("back %.1f s after the plug-back" % (time.monotonic() - plugged))
        finally:
            rc = w.stop()
            sim.stop()
    return [] if rc == 0 else ["exit %d" % rc]


def main(scenario, mode):
    if scenario == "long-unplug":
        problems = back_at_the_plug()
    else:
        problems = stops(scenario) if mode == "--exit-on-loss" else reconnects(scenario)
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else ""))
