"""A module recorded through hbxtq-sim --tap and played back with
hbxtq-sim --replay, next to the monitor.

    test_replay.py round-trip SCENARIO   a simulator plays SCENARIO, the tap
                                         records it next to the monitor, the
                                         replay plays the recording to another
                                         monitor: both tell the same story
    test_replay.py fixture FILE          a recorded trace played to the monitor
    test_replay.py unanswered            a host asking what the trace never
                                         answered: no answer, said once
    test_replay.py full-disk             a tap whose trace cannot be written:
                                         said at once, the relay goes on, exit 1
    test_replay.py record SCENARIO FILE  records SCENARIO into FILE (how the
                                         fixtures in tests/traces were made)

A played trace must show the emergencies the trace holds, in its order, and
only capacities the trace holds; a trace named after a shipped story must
tell that story (test_stories.py)."""
import os
import re
import resource
import select
import signal
import subprocess
import sys
import time

from monitor_run import SIM, Folder, Sim, Watcher, wait_for
from test_stories import STORIES, told

# A whole story with the host's first round: the longest shipped one takes
# about 80 s.
STORY_BOUND = 200


def module_lines(path):
    """The module's lines of a trace, as written (escapes and all)."""
    with open(path, errors="replace") as f:
        return [m.group(1) for m in (re.match(r"^ *[0-9.]+ < (.*)$", line) for line in f) if m]


def emergencies_in(path):
    return [int(line[4]) for line in module_lines(path) if re.match(r"^EMSD[0-6]", line)]


def capacities_in(path):
    return {int(m.group(1), 16) for m in (re.match(r"^B22:([0-9A-Fa-f]{4})", line)
                                          for line in module_lines(path)) if m}


def shown(events):
    """What a monitor showed: its emergencies in order, the capacities, and
    the story, without a hang-up at the very end (the module's program
    ending, which is the recording's end, not the story's)."""
    story = told(events)
    losses = [e for e in events if e.get("state") == "lost"]
    if story[-1:] == ["lost"] and "port hung up" in losses[-1]["text"]:
        story.pop()
    return {
        "emergencies": [e["code"] for e in events if e["kind"] == "emergency"],
        "capacities": {e["values"]["capacity"] for e in events
                       if e["kind"] == "status" and e["values"]["capacity"] is not None},
        "story": story,
    }


def watch(folder, program):
    """The monitor in `folder` until `program` (the module's side) ends."""
    w = Watcher(["./dev/ttyS0", "--reconnect"], cwd=folder)
    try:
        wait_for(lambda: program.poll() is not None, STORY_BOUND, "the module's side to end")
        # What the monitor still had to say of the end.
        w.follow(lambda: any(e.get("state") == "lost" for e in w.events), 20, "the end")
    finally:
        rc = w.stop()
    return rc, w.events


def record(scenario, trace):
    """SCENARIO played by a simulator, the monitor watching it through the tap."""
    with Folder() as module_dir, Folder() as host_dir:
        sim = Sim(module_dir, "--scenario", scenario)
        tap = subprocess.Popen([SIM, "--tap", "./dev/ttyS0", "--dir", host_dir, "--trace", trace],
                               cwd=module_dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True)
        try:
            wait_for(lambda: os.path.islink(os.path.join(host_dir, "dev", "ttyS0")), 20,
                     "the tap's link")
            rc, events = watch(host_dir, sim.p)
        finally:
            tap.send_signal(signal.SIGTERM)
            out, _ = tap.communicate(timeout=20)
            sys.stdout.write("--- tap\n" + out)
            sim.stop()
    if tap.returncode != 0:
        raise AssertionError("the tap exited %d" % tap.returncode)
    return rc, events


def replay(trace):
    """The trace played to the monitor, to its end."""
    with Folder() as host_dir:
        p = subprocess.Popen([SIM, "--replay", trace, "--dir", host_dir], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        try:
            wait_for(lambda: os.path.islink(os.path.join(host_dir, "dev", "ttyS0")), 20,
                     "the replay's link")
            rc, events = watch(host_dir, p)
        finally:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
            out, _ = p.communicate(timeout=20)
            sys.stdout.write("--- replay\n" + out)
    if p.returncode != 0:
        raise AssertionError("the replay exited %d" % p.returncode)
    return rc, events


def judge(trace, name, rc, events, problems, who):
    seen = shown(events)
    print("%s: %r" % (who, seen))
    if seen["emergencies"] != emergencies_in(trace):
        problems.append("%s: emergencies %r, the trace holds %r" %
                        (who, seen["emergencies"], emergencies_in(trace)))
    if not seen["capacities"] <= capacities_in(trace):
        problems.append("%s: capacities %r that the trace does not hold" %
                        (who, sorted(seen["capacities"] - capacities_in(trace))))
    if name in STORIES and seen["story"] != STORIES[name]:
        problems.append("%s: the story %r, not %r" % (who, seen["story"], STORIES[name]))
    if rc != 0:
        problems.append("%s: the monitor exited %d" % (who, rc))
    return seen


def ask(link, commands, reply, timeout=20):
    """Writes `commands` to the host's end at `link` as a host would and
    returns what came back until `reply` was in it."""
    fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        os.write(fd, commands)
        got = b""
        end = time.monotonic() + timeout
        while reply not in got:
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise AssertionError("no %r within %s s; got %r" % (reply, timeout, got))
            got += os.read(fd, 64)
        return got
    finally:
        os.close(fd)


def unanswered(problems):
    """A command the trace never answers gets nothing, said once on stderr;
    the rest is answered as recorded, and the trace's end ends the program."""
    with Folder() as folder:
        trace = os.path.join(folder, "short.trace")
        with open(trace, "w") as f:
            f.write("# hbxtq-sim trace 1\n"
                    "     0.500 > USTG\\r\n"
                    "     0.501 < USTG:101\\r\n"
                    "     2.500 * the end\n")
        p = subprocess.Popen([SIM, "--replay", trace, "--dir", folder], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        link = os.path.join(folder, "dev", "ttyS0")
        wait_for(lambda: os.path.islink(link), 20, "the replay's link")
        got = ask(link, b"NOPE\rUSTG\rNOPE\r", b"USTG:101\r")
        out, err = p.communicate(timeout=30)
    print("--- replay\n%s--- stderr\n%s--- exit %d" % (out, err, p.returncode))
    if got != b"USTG:101\r":
        problems.append("the host got %r" % got)
    if err != "hbxtq-sim: the trace never answers NOPE: it gets no answer (said once)\n":
        problems.append("stderr said %r" % err)
    if p.returncode != 0 or "the trace ends" not in out:
        problems.append("the replay did not end with its trace")


def full_disk(problems):
    """The tap's trace cannot be written (a full disk; here a file size
    limit): said at once on standard error, the host keeps its module, and
    the tap exits 1 at its end."""
    def no_room():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
    with Folder() as module_dir, Folder() as host_dir:
        sim = Sim(module_dir)
        tap = subprocess.Popen([SIM, "--tap", "./dev/ttyS0", "--dir", host_dir, "--trace",
                                os.path.join(host_dir, "module.trace")], cwd=module_dir,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=no_room, restore_signals=False)
        os.set_blocking(tap.stderr.fileno(), False)
        said = b""
        def told():
            nonlocal said
            said += tap.stderr.read() or b""
            return b"\n" in said
        try:
            link = os.path.join(host_dir, "dev", "ttyS0")
            wait_for(lambda: os.path.islink(link), 20, "the tap's link")
            wait_for(told, 20, "the tap to say its trace failed")
            got = ask(link, b"USTG\r", b"USTG:111\r")
        finally:
            tap.send_signal(signal.SIGTERM)
            out, rest = tap.communicate(timeout=20)
            sim.stop()
        said += rest
    print("--- tap\n%s--- stderr\n%s--- exit %d" % (out.decode(), said.decode(), tap.returncode))
    want = "hbxtq-sim: cannot write the trace %s: File too large\n" % os.path.join(host_dir,
                                                                                 "module.trace")
    if said.decode() != want:
        problems.append("stderr said %r, not %r" % (said.decode(), want))
    if tap.returncode != 1:
        problems.append("the tap exited %d, not 1" % tap.returncode)


def main(args):
    problems = []
    if args[0] == "record":
        record(args[1], os.path.abspath(args[2]))
        return 0
    if args[0] == "unanswered":
        unanswered(problems)
    elif args[0] == "full-disk":
        full_disk(problems)
    elif args[0] == "round-trip":
        with Folder() as folder:
            trace = os.path.join(folder, args[1] + ".trace")
            rc, events = record(args[1], trace)
            live = judge(trace, args[1], rc, events, problems, "live, through the tap")
            rc, events = replay(trace)
            played = judge(trace, args[1], rc, events, problems, "replayed")
        if live["emergencies"] != played["emergencies"]:
            problems.append("the replay's emergencies differ from the live ones")
    elif args[0] == "fixture":
        name = os.path.basename(args[1]).rsplit(".", 1)[0]
        rc, events = replay(args[1])
        judge(args[1], name, rc, events, problems, "replayed")
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
