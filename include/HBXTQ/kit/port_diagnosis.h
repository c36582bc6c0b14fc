// What the library's -4 ("COM connect err=-4 ", getSerialStatus false after
// DOdaUPSGetDevice) meant, in the user's terms: the port is missing, not a
// serial device (not a terminal), not permitted (with the device's owner,
// group and mode, and what to do about it: the dialout group), in use by
// another process (which one), or kept in exclusive mode by another program.
// The library prints only that the port did not open; this looks again.
//
// Part of the host kit (HBXTQ/kit.h): inline functions only, on POSIX and
// Linux's /proc/locks.
#ifndef HBXTQ_KIT_PORT_DIAGNOSIS_H
#define HBXTQ_KIT_PORT_DIAGNOSIS_H

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HBXTQ/kit/port_names.h"

namespace DOdaCommon {
namespace kit {

// Who tried to open the port: the advice on a missing group differs.
enum class Opener { kLoggedInUser, kDriver };

namespace detail {

inline std::string userName(uid_t uid) {
  const passwd* pw = getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

inline std::string groupName(gid_t gid) {
  const group* gr = getgrgid(gid);
  return gr ? gr->gr_name : std::to_string(gid);
}

inline bool inProcessGroups(gid_t gid) {
  if (getegid() == gid) return true;
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = getgroups(n, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

// The group database may list the user in a group this login does not have
// yet (added since the user logged in).
inline bool inGroupDatabase(uid_t uid, gid_t gid) {
  const passwd* pw = getpwuid(uid);
  if (pw == nullptr) return false;
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n));
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) return false;
  }
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

// The advice's words for who opens the port and what gives it a new group.
struct Wording {
  const char* self;        // before the user's name
  const char* joinGroup;   // before the group's name
  const char* afterJoin;   // how the opener comes to have the group
  const char* sinceStart;  // the group came later
  bool newgrp;             // a shell may take the group at once
};
inline constexpr Wording kWordings[] = {
    /* kLoggedInUser */ {"you are ", "add yourself to the ", ", then log in again",
                         " since you logged in: log out and in again", true},
    /* kDriver */
    {"the driver runs as user ", "add it to the ", ", then restart the driver",
     " since the driver started: restart the driver", false},
};

inline std::string permissionAdvice(const std::string& device, const struct stat& st,
                                    Opener opener) {
  const Wording& words = kWordings[static_cast<int>(opener)];
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const uid_t uid = geteuid();
  const std::string user = userName(uid);
  const std::string group = groupName(st.st_gid);
  std::string text = "permission denied: " + device + " belongs to user " + userName(st.st_uid) +
                     ", group " + group + ", mode " + mode + "; " + words.self + user;
  const bool groupMayUse = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
  if (!groupMayUse) {
    return text + ", and only its owner may open it (the group has no read and write right)";
  }
  if (inProcessGroups(st.st_gid)) return text + ", in group " + group;
  if (inGroupDatabase(uid, st.st_gid)) {
    text += ", added to group " + group + words.sinceStart;
    return words.newgrp ? text + " (or run: newgrp " + group + ")" : text;
  }
  return text + ", not in group " + group + ": " + words.joinGroup + group +
         " group: sudo usermod -aG " + group + " " + user + words.afterJoin;
}

// Who holds a lock on the device: /proc/locks lines read
//   "1: FLOCK  ADVISORY  WRITE 4242 00:1a:3 0 EOF"
// with the holder's pid and the file as major:minor:inode of its file system.
// A flock (the library takes one) or a POSIX record lock names its process;
// a lock by open file description ("OFDLCK", pid -1) names none.
inline std::string lockHolder(const struct stat& st) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return "";
  char line[256];
  std::string holder;
  while (holder.empty() && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16], mode[16], access[16];
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &major,
                    &minor, &inode) != 7)
      continue;
    const bool named = std::strcmp(kind, "FLOCK") == 0 || std::strcmp(kind, "POSIX") == 0;
    if (!named || pid <= 0 || inode != st.st_ino || major != ::major(st.st_dev) ||
        minor != ::minor(st.st_dev))
      continue;
    std::string comm;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re")) {
      char name[64] = {};
      if (std::fgets(name, sizeof name, f) != nullptr) comm = name;
      (void)std::fclose(f);
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    }
    holder = (comm.empty() ? "process" : comm) + " (pid " + std::to_string(pid) + ")";
  }
  (void)std::fclose(locks);
  return holder;
}

// Whether another opener locks the terminal `fd`: with flock, or with
// fcntl (the library locks by open file description as well).
inline bool lockedElsewhere(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  (void)flock(fd, LOCK_UN);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
}

}  // namespace detail

// Why the library could not open `name` (a name it accepts), looked at now.
inline std::string diagnoseOpenFailure(const std::string& name,
                                       Opener opener = Opener::kLoggedInUser) {
  // A link is named with the device it leads to.
  char target[PATH_MAX];
  std::string device = name;
  struct stat link;
  if (lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      realpath(name.c_str(), target) != nullptr)
    device = name + " (" + target + ")";
  struct stat st;
  if (stat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) return missingDevice(name);
    return "cannot look at " + name + ": " + std::strerror(errno);
  }
  if (!S_ISCHR(st.st_mode)) return device + " is not a serial device (not a character device)";
  if (faccessat(AT_FDCWD, name.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES)
    return detail::permissionAdvice(device, st, opener);
  const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) {
      // The terminal's exclusive mode (TIOCEXCL) keeps us out. The library
      // never sets it; another program did, and may be gone: the mode stays
      // while anything keeps the terminal open (a pseudo-terminal's other
      // end). One that also locks the port is named.
      const std::string holder = detail::lockHolder(st);
      if (!holder.empty()) return device + " is in use by another process: " + holder;
      return device +
             " is in exclusive mode, but no process holds its lock: another program set the "
             "mode and did not leave it, and it stays while anything keeps the terminal open "
             "(end that program, or restart what keeps the terminal open, such as the other "
             "end of a pseudo-terminal)";
    }
    if (errno == EACCES) return detail::permissionAdvice(device, st, opener);
    return "cannot open " + device + ": " + std::strerror(errno);
  }
  // The library opens terminals only: /dev/null or /dev/zero is no port.
  const bool terminal = isatty(fd) == 1;
  const bool held = terminal && detail::lockedElsewhere(fd);
  (void)close(fd);
  if (!terminal) return device + " is not a serial device (not a terminal)";
  if (held) {
    const std::string holder = detail::lockHolder(st);
    return device + " is in use by another process" +
           (holder.empty() ? std::string(" (it holds the port's lock)") : ": " + holder);
  }
  return "the library could not open " + device + " (it opens now: try again)";
}

// Why the port `choice` was made for does not open: its refusal, or, for a
// name the library accepts but could not open, what diagnoseOpenFailure
// finds (after "GIVEN is DEVICE; " when a link led there).
inline std::string whyNotOpened(const PortChoice& choice, Opener opener) {
  if (!choice.refusal.empty()) return choice.refusal;
  const std::string via = choice.via();
  return (via.empty() ? "" : via + "; ") + diagnoseOpenFailure(choice.name, opener);
}

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_PORT_DIAGNOSIS_H
