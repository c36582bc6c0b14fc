// One driver per section: a new one ends the old and takes over, as NUT's
// drivers do. `upsdrvctl stop dcups` only sends SIGTERM and returns; the
// `upsdrvctl start dcups` right after it (a restart, a package upgrade)
// finds the old driver still serving its socket for a moment and alive for
// a second or two. Refusing to start then left no driver at all.
#ifndef HBXTQ_NUT_INSTANCE_H
#define HBXTQ_NUT_INSTANCE_H

#include <sys/types.h>

#include <chrono>
#include <string>

namespace hbxtq_nut {

// How long an old driver has to stop after SIGTERM before SIGKILL, and then
// to be gone.
inline constexpr std::chrono::seconds kStopWait{10};
inline constexpr std::chrono::seconds kKillWait{3};

struct OlderInstance {
  pid_t pid = 0;        // 0: none was running
  std::string where;    // how it was found: the PID file, or the socket it serves
  bool killed = false;  // it had to be sent SIGKILL
};

// Ends the driver named in the PID file `pidPath` (a number left by a driver
// long gone, now another program's, is left alone) or, without one, the
// process serving `socketPath`, and waits until it is gone. Call before
// listening. False with *error when it cannot be ended (another user's
// process, or one that survives SIGKILL), or when another program serves
// the socket. *older tells what was found and ended.
bool endOlderInstance(const std::string& pidPath, const std::string& socketPath,
                      OlderInstance* older, std::string* error);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_INSTANCE_H
