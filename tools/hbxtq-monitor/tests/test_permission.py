"""A user outside the device's group: the monitor names the device's owner,
group and mode and says how to join the group. A real non-root user
(nobody) runs it against a character device node of mode 0660 owned by
root:dialout (the identity of /dev/null, so nothing real is touched)."""
import os
import pwd
import grp
import sys

from monitor_run import Folder, run


def main():
    if os.geteuid() != 0:
        print("needs root to make the device node and change user; skipped")
        return 0
    user = "nobody"
    group = "dialout"
    gid = grp.getgrnam(group).gr_gid
    assert user not in grp.getgrnam(group).gr_mem and pwd.getpwnam(user).pw_gid != gid
    with Folder() as folder:
        os.chmod(folder, 0o755)
        os.mkdir(os.path.join(folder, "dev"))
        node = os.path.join(folder, "dev", "ttyS0")
        os.mknod(node, 0o660 | 0o020000, os.makedev(1, 3))
        os.chown(node, 0, gid)
        os.chmod(node, 0o660)
        rc, out, err = run(["./dev/ttyS0", "--info"], folder, user=user)
    want = [
        "permission denied: ./dev/ttyS0 belongs to user root, group dialout, mode 0660",
        "you are nobody, not in group dialout",
        "sudo usermod -aG dialout nobody, then log in again",
    ]
    missing = [w for w in want if w not in err]
    for m in missing:
        print("FAILED: stderr lacks: " + m)
    if rc != 3:
        print("FAILED: exit %d, want 3" % rc)
    return 1 if missing or rc != 3 else 0


if __name__ == "__main__":
    sys.exit(main())
