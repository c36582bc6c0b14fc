// One driver per section: a new one ends the old and takes over, as NUT's
// drivers do. `upsdrvctl stop dcups` only sends SIGTERM and returns; the
// `upsdrvctl start dcups` right after it (a restart, a package upgrade)
// finds the old driver alive for up to half a second more. Refusing to
// start then left no driver at all; taking that one over signalled it again
// and called every restart a takeover. A driver told to stop marks its lock
// as ending (section_lock.h) before anything else: such a one is waited for.
//
// Only an older driver of the same section and user is ended, one by its
// command line (`hbxtq -a dcups`): a name alone proves nothing (a process
// of user nobody called `hbxtq`), a PID file's number may be another
// section's driver by now, and the section's lock (section_lock.h) may be
// held by any process of the driver's user (a maintenance job under
// `flock`, which got SIGTERM). The lock says where to look first; a driver
// that holds none (of a build before the lock) is found by its PID file or
// its socket.
#ifndef HBXTQ_NUT_INSTANCE_H
#define HBXTQ_NUT_INSTANCE_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "section_lock.h"

namespace hbxtq_nut {

// How long an old driver has to stop after SIGTERM before SIGKILL, and then
// to be gone.
inline constexpr std::chrono::seconds kStopWait{10};
inline constexpr std::chrono::seconds kKillWait{3};
// How long a lock found held is looked for in /proc/locks before giving up.
inline constexpr std::chrono::seconds kHolderWait{2};
// At most so many older drivers are ended in one start (a restart storm).
inline constexpr int kMaxTakeovers = 8;

// Whose process is an older driver of this section.
struct SectionDriver {
  std::string program;                // the program's short name, as the kernel has it ("hbxtq")
  std::string section;                // "dcups": `-a dcups` on a driver's command line
  std::vector<uid_t> users;           // the users a driver of the section runs as
  unsigned long long startTicks = 0;  // this driver's start: only one started before is older
};

// The section's files in the state path.
struct SectionFiles {
  std::string lock;    // STATEPATH/hbxtq-SECTION.lock
  std::string pid;     // STATEPATH/hbxtq-SECTION.pid
  std::string socket;  // STATEPATH/hbxtq-SECTION
};

// A driver of the section that was already on its way out, waited for.
struct Ending {
  pid_t pid = 0;  // 0: none was
  std::chrono::milliseconds waited{0};
  bool killed = false;  // still there after kStopWait: sent SIGKILL
};

struct Takeover {
  pid_t pid = 0;        // the last older driver ended; 0: none was running
  std::string where;    // how it was found: the lock it held, the PID file, the socket it served
  bool killed = false;  // it had to be sent SIGKILL
  // What stood there and was left alone, for the log: "the PID file ...
  // names PID 4242 (hbxtq -a other, user nut), no older driver of [dcups]: left alone".
  std::vector<std::string> notes;
  Ending ending;  // the last one that was ending, not ended
};

// Takes the section for this driver: locks files.lock, waiting for a
// driver of the section that holds it and marked it ending (never
// signalled, SIGKILL only after kStopWait) and ending the older drivers
// of the section that hold it otherwise (SIGTERM, SIGKILL after kStopWait,
// gone within kKillWait); then, under the lock, ends an older driver of the
// section the PID file names or that serves the socket without holding the
// lock. Call before listening. False with *error when the lock is held by
// what may not be ended (no driver of the section and user by its command
// line, a newer driver), an older driver cannot be ended, or another
// program serves the socket; *lock is held when it returns true.
// *takeover tells what was found.
bool takeSection(const SectionFiles& files, const SectionDriver& self, SectionLock* lock,
                 Takeover* takeover, std::string* error);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_INSTANCE_H
