/*
 * Takes a driver process from a root start in the foreground to an unprivileged one in the
 * background. goToBackground leaves the parent waiting on a pipe whose write end the child keeps
 * in gReadyFd until detached() reports through it. Between the two, dropPrivileges gives up root
 * and canWorkIn then checks the folder as the new user. Failures come back as text in *error for
 * the caller to log.
 */
#include "daemon.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hbxtq_nut {

namespace {

int gReadyFd = -1;  // the child's end of the pipe to the waiting parent

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string userName(uid_t uid) {
  const passwd* pw = getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) : std::to_string(uid);
}

std::string groupName(gid_t gid) {
  const struct group* gr = getgrgid(gid);
  return gr != nullptr ? std::string(gr->gr_name) : std::to_string(gid);
}

// "owner root, group nut, mode 0770"
std::string ownership(const struct stat& st) {
  // Masked with 07777 the mode has at most four octal digits, so it fits: a sticky folder open to
  // all gives "1777".
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + userName(st.st_uid) + ", group " + groupName(st.st_gid) + ", mode " + mode;
}

}  // namespace

bool dropPrivileges(const std::string& user, const std::string& group, std::string* error) {
  if (geteuid() != 0) return true;
  const passwd* pw = getpwnam(user.c_str());
  if (pw == nullptr) {
    *error = "no such user '" + user + "'";
    return false;
  }
  gid_t gid = pw->pw_gid;
  if (!group.empty()) {
    const struct group* gr = getgrnam(group.c_str());
    if (gr == nullptr) {
      *error = "no such group '" + group + "'";
      return false;
    }
    gid = gr->gr_gid;
  }
  // Copied now because pw points to static storage that a later passwd lookup may overwrite.
  const uid_t uid = pw->pw_uid;
  // The user's own groups come along: the port is usually reachable through
  // one of them (dialout), not through the primary group.
  if (initgroups(user.c_str(), gid) != 0) {
    *error = systemError("initgroups");
    return false;
  }
  // The group changes must come before setuid, as they need the root rights it gives away.
  if (setgid(gid) != 0) {
    *error = systemError("setgid");
    return false;
  }
  if (setuid(uid) != 0) {
    *error = systemError("setuid");
    return false;
  }
  // Getting root back has to fail, or the drop was not for good. A configured user with uid 0 is
  // exempt, since for it setuid(0) rightly succeeds.
  if (uid != 0 && setuid(0) == 0) {
    *error = "could give up root only for a while";
    return false;
  }
  return true;
}

bool canWorkIn(const std::string& dir, std::string* error) {
  if (access(dir.c_str(), W_OK | X_OK) == 0) return true;
  // Kept at once, because stat and the name lookups below can change errno before the message is
  // built.
  const int why = errno;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    *error = systemError("cannot work in the state path " + dir);
    return false;
  }
  *error = "user " + userName(geteuid()) + " with group " + groupName(getegid()) +
           " cannot make its socket in the state path " + dir + " (" + ownership(st) +
           "): " + std::strerror(why) +
           "; give the driver a group the folder lets in (group = " + groupName(st.st_gid) +
           ", or none: the user's own groups)";
  return false;
}

std::string openToAll(const std::string& dir, const struct stat& st) {
  // Only the write bit for others counts: 0770 gives no warning, 0777 does, and so does 1777
  // despite its sticky bit.
  if ((st.st_mode & S_IWOTH) == 0) return "";
  return "the state path " + dir + " (" + ownership(st) +
         ") lets every user write in it: anyone on this machine can hold the section's lock, "
         "so that the driver will not start, or put a FIFO or a link where its files go; "
         "chmod o-w " +
         dir + " (a folder of root's, group nut, mode 0770, as Debian makes /run/nut)";
}

bool goToBackground(std::string* error) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    *error = systemError("pipe");
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    *error = systemError("fork");
    (void)close(ready[0]);
    (void)close(ready[1]);
    return false;
  }
  if (child == 0) {
    (void)close(ready[0]);
    gReadyFd = ready[1];
    return true;
  }
  (void)close(ready[1]);
  // The parent has closed its own write end by now; otherwise a child that died would never show
  // as end of file and this read would hang.
  char byte = 0;
  ssize_t got;
  do {
    got = read(ready[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  // One byte means the child called detached(); end of file or a read error gives 1. _exit leaves
  // exit handlers and buffered output, copied by the fork, to the child.
  _exit(got == 1 ? 0 : 1);
}

void detached() {
  (void)setsid();
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) (void)dup2(null, fd);
    // If a standard stream was closed, open may have returned 0 to 2, and closing that would undo
    // the redirection.
    if (null > 2) (void)close(null);
  }
  if (gReadyFd >= 0) {
    // Sent after the streams are redirected, so the parent does not exit while the child still
    // holds the caller's terminal or pipe there.
    const char byte = 1;
    (void)!write(gReadyFd, &byte, 1);
    (void)close(gReadyFd);
    gReadyFd = -1;
  }
}

}  // namespace hbxtq_nut
