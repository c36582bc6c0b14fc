"""The built-in power cut in the human view, as a person keeps it on a screen:
the module's temperature drifts by tenths of a degree (a document of the
library's each time), and a line whose only news is the temperature comes
only once it moved half a degree from the one last shown. So there are a
few such lines a minute at most (the module warms up on battery: those
are real moves), where every tenth was a line of its own before."""
import re

from monitor_run import Folder, run

TIME = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d{3}) ")
MOVE = re.compile(r"^(max)?temperature ([\d.]+) C \(was ([\d.]+) C\)$")


def seconds(line):
    h, m, s = TIME.match(line).groups()
    return int(h) * 3600 + int(m) * 60 + float(s)


def main():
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


if __name__ == "__main__":
    main()
