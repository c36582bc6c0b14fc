"""The first full state comes with the round: once the module has answered
every query of its first polling round, the monitor shows every value,
without waiting for the library's periodic document (which comes a whole
polling cycle after the version, some 11 s after the connection). The
values that raise no document of their own (the delays, the battery life
and voltage) were unknown until then."""
import json

from monitor_run import Folder, run

# The round's last reply (the battery voltage) is in the record about 8.2 s
# after the connection; the periodic document comes at 11 s or later.
BOUND = 10.5


def at(event):
    t = event["time"]  # 2026-12-23T21:04:05.123Z
    return int(t[11:13]) * 3600 + int(t[14:16]) * 60 + float(t[17:23])


def main():
    with Folder() as folder:
        rc, out, _ = run(["--json", "--scenario", "normal", "--seconds", "14"], folder, timeout=60)
        assert rc == 0, "monitor exit %d" % rc
        events = [json.loads(l) for l in out.splitlines()]
        connected = next(e for e in events if e["kind"] == "connection")
        full = next((e for e in events if e["kind"] == "status" and
                     all(v is not None for v in e["values"].values())), None)
        assert full is not None, "no status with every value in 14 s"
        assert len(full["values"]) == 11, full
        after = at(full) - at(connected)
        print("every value %.1f s after the connection" % after)
        assert after < BOUND, "the first full state waited for the periodic document"


if __name__ == "__main__":
    main()
