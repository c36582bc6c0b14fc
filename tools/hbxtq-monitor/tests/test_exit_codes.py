"""Exit codes and what the monitor says on standard error, case by case:
bad usage, ports that cannot be opened, one-shot commands against modules
that answer, refuse or stay silent."""
import json
import os
import stat
import sys

from monitor_run import Folder, Sim, Watcher, run

BY_ID = "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5069RR4-if00-port0"
# Links of the operator's own to the simulator's port: one the library
# accepts, one too long for it.
OWN_LINKS = ["./dev/ttyS_h", "./dev/ttyS100"]

# (sim options or None, monitor arguments, exit code, text on stdout, text on stderr)
CASES = [
    (None, ["--bogus"], 2, "", "unknown option --bogus"),
    (None, ["--timeout", "0"], 2, "", "bad value for --timeout"),
    (None, ["--set-cutoff-delay", "five"], 2, "", "bad value for --set-cutoff-delay"),
    # An unset variable as the port is not the built-in simulator.
    (None, [""], 2, "", "the port is empty (an unset variable?)"),
    (None, ["/dev/ttyACM0"], 3, "",
     "contain /dev/ttyS, /dev/ttyUSB, /dev/ttyXR, /dev/ttyMSM or /dev/ttyAP"),
    (None, ["./dev/ttyS9"], 3, "", "no such device: ./dev/ttyS9 does not exist"),
    # An unplugged adapter's stable link is gone: that is what to say, not its length.
    (None, ["/dev/serial/by-id/usb-none-port0"], 3, "",
     "no such device: /dev/serial/by-id/usb-none-port0 does not exist"),
    # A stable link is resolved; the device it leads to is named.
    ([], [BY_ID], 3, "", "is /dev/pts/"),
    # A link with a name the library accepts is opened as such; one too long is told so.
    ([], ["./dev/ttyS_h", "--device-version"], 0, "device version: V1.02", ""),
    ([], ["./dev/ttyS100"], 3, "",
     "\"./dev/ttyS100\" has 13 (it leads to /dev/pts/"),
    ([], ["--device-version"], 0, "device version: V1.02", ""),
    # One full round: every value known, none null.
    ([], ["--info", "--json"], 0, '"batteryvoltage":12', ""),
    ([], ["--set-input-lost-delay", "300"], 0, "SETTING input-lost-delay 300: OK", ""),
    ([], ["--set-cutoff-delay", "11"], 6, "VALUE OUT OF RANGE", "out of range"),
    ([], ["--set-input-lost-delay", "2"], 6, "VALUE OUT OF RANGE", "out of range"),
    (["--refuse-settings"], ["--set-cutoff-delay", "5"], 5, "DEVICE NO RESPONSE",
     "did not accept cutoff-delay 5"),
    (["--silent"], ["--info", "--timeout", "3"], 4, "", "module silent"),
    # Replies without line ends run together: the state is printed, partial.
    (["--line-end", "none"], ["--info", "--timeout", "20"], 7, "temperature      unknown",
     "has not reported maxtemperature, temperature"),
    # Without a port the values are the built-in simulator's, and it says so.
    (None, ["--info"], 0, "[built-in simulator] INFO ./dev/ttyS0:", ""),
    (["--silent"], ["--device-version"], 4, "", "module silent on ./dev/ttyS0"),
    # The built-in simulator reads regular files only: the usual error, exit 1.
    (None, ["--scenario", "/dev/zero"], 1, "",
     "cannot read the scenario /dev/zero: it is a character device, not a regular file"),
    (None, ["--scenario", "/"], 1, "",
     "cannot read the scenario /: it is a directory, not a regular file"),
]


def in_use():
    """A second monitor on a port the first one holds."""
    with Folder() as folder:
        sim = Sim(folder)
        holder = Watcher(["./dev/ttyS0"], cwd=folder)
        try:
            holder.wait_event(lambda e: e["kind"] == "status", 30, "the first monitor's status")
            rc, out, err = run(["./dev/ttyS0", "--device-version"], folder)
        finally:
            holder.stop()
            sim.stop()
    if rc == 3 and "is in use by another process: hbxtq-monitor (pid %d)" % holder.p.pid in err:
        return []
    return ["port in use: exit %d" % rc]


def not_a_port():
    """A name the library accepts that leads to no serial port: nothing is
    written into it, and the monitor says what it is."""
    failures = []
    with Folder() as folder:
        os.mkdir(os.path.join(folder, "dev"))
        plain = os.path.join(folder, "dev", "ttyS0")
        with open(plain, "wb") as f:
            f.write(b"B03:0BB8\r")
        os.chmod(plain, 0o600)
        os.symlink("/dev/zero", os.path.join(folder, "dev", "ttyS1"))
        for port, want in (("./dev/ttyS0", "./dev/ttyS0 is not a serial device"),
                           ("./dev/ttyS1", "./dev/ttyS1 (/dev/zero) is not a serial device")):
            rc, out, err = run([port, "--seconds", "3"], folder)
            if rc != 3 or want not in err:
                failures.append("%s: exit %d (want 3 and '%s')" % (port, rc, want))
        with open(plain, "rb") as f:
            if f.read() != b"B03:0BB8\r":
                failures.append("the monitor wrote into a regular file")
    return failures


def prom_targets():
    """--prom replaces its file by a rename: what is no regular file there
    (a FIFO, a folder, a device, a link) is refused before the monitor
    starts, exit 2, and left as it is."""
    failures = []
    with Folder() as folder:
        os.mkfifo(os.path.join(folder, "fifo"))
        os.mkdir(os.path.join(folder, "folder"))
        os.symlink("elsewhere.prom", os.path.join(folder, "link"))
        targets = [("fifo", "a FIFO"), ("folder", "a directory"), ("link", "a symbolic link")]
        try:  # a null device of the test's own (root only), never the machine's
            os.mknod(os.path.join(folder, "null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            targets.append(("null", "a character device"))
        except PermissionError:
            print("not root: no device of the test's own")
        for name, kind in targets:
            path = os.path.join(folder, name)
            before = os.lstat(path)
            rc, out, err = run(["--seconds", "1", "--prom", name], folder)
            want = "hbxtq-monitor: not replacing %s: it is %s, not a regular file\n" % (path, kind)
            if rc != 2 or err != want or out:
                failures.append("--prom %s: exit %d (want 2 and '%s' alone)" % (name, rc, want))
            after = os.lstat(path)
            if (stat.S_IFMT(after.st_mode), after.st_ino) != (stat.S_IFMT(before.st_mode),
                                                              before.st_ino):
                failures.append("--prom %s: replaced" % name)
    return failures


def main():
    failures = in_use() + not_a_port() + prom_targets()
    for sim_args, args, code, out_text, err_text in CASES:
        with Folder() as folder:
            sim = Sim(folder, *sim_args) if sim_args is not None else None
            if args and args[0] == BY_ID:
                os.makedirs(os.path.dirname(os.path.join(folder, BY_ID)))
                os.symlink(os.path.join(folder, "dev", "ttyS0"), os.path.join(folder, BY_ID))
                args = [os.path.join(folder, BY_ID)]
            if args and args[0] in OWN_LINKS:
                os.symlink("ttyS0", os.path.join(folder, args[0]))
            needs_port = (sim is not None and not any(a.startswith("/") for a in args)
                          and not (args and args[0] in OWN_LINKS))
            rc, out, err = run((["./dev/ttyS0"] if needs_port else []) + args, folder)
            if sim:
                sim.stop()
        if rc != code or out_text not in out or err_text not in err:
            failures.append("%s: exit %d (want %d)" % (" ".join(args), rc, code))
        if "--json" in args and rc == 0:
            lines = out.splitlines()
            info = json.loads(lines[0])
            if len(lines) != 1 or info["kind"] != "info" or None in info["values"].values():
                failures.append("--info --json: one object with every value known")
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
