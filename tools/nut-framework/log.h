// Where the driver's words go. NUT's drivers log to syslog; on a machine
// without one (a container or a minimal system: no /dev/log) whatever went
// to syslog was gone, and a driver in the background said nothing at all.
//
//   before the background   standard error (upsdrvctl start shows it), and syslog
//   in the background       syslog when /dev/log is there, else a log file in
//                           the state path, each line time-stamped
//   in the foreground       standard error, and syslog when it is there
//
// A line is written when it is said, so the log tells an incident in its
// order and at its times. Only bursts of one line are folded, the lines
// clients cause are bounded all together, and the lines whose text a device
// chose by their kind (repeat_limiter.h). Lines said
// before the log file opens (ending an older driver) go into it when it
// does, with their own times. No control byte reaches the log raw.
#ifndef HBXTQ_NUT_LOG_H
#define HBXTQ_NUT_LOG_H

#include <syslog.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace hbxtq_nut {

// The log file is kept below this size: the older part goes to PATH.1.
inline constexpr size_t kMaxLogFile = 1 << 20;
// Lines kept for the log file until it opens.
inline constexpr size_t kEarlyLines = 64;

// Standard error on. `debug`: how many -D were given (LOG_DEBUG lines are
// kept from 1 on); `quiet`: warnings and errors only.
void openLog(const char* ident, int debug, bool quiet);
// Whether the machine has a syslog socket (/dev/log).
bool haveSyslog();
// What logToFile made of its path.
enum class LogFile {
  kOpened,
  // Something other than a regular file is there (a FIFO, a directory, a
  // device, a link): not opened, so a FIFO nobody reads cannot hold the
  // driver at the open.
  kRefused,
  kFailed,  // it cannot be opened or made
};
// Without syslog: every line goes to `path` as well, time-stamped (mode
// 0640), the lines said before it first (at most kEarlyLines of them).
// kRefused or kFailed with *error ("not logging to PATH: it is a FIFO, not
// a regular file", "cannot write the log file PATH: Permission denied").
LogFile logToFile(const std::string& path, std::string* error);
// Standard error on or off (off once it is /dev/null in the background).
void logToStderr(bool on);

// Whether a line of `priority` is kept: a caller spares the cost of making
// one nobody keeps.
bool logs(int priority);
void logMessage(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line a client caused (a request refused, a client dropped): bounded,
// with every other client's, to ClientLineBound's rate. Debug lines are not
// bounded: whoever asks for them with -D asks for all of them.
void logClientMessage(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line whose text the device chose (a reply or an emergency the driver
// cannot read, after the fixed start the driver gives it): bounded by
// `kind`, a name of the driver's own (never the device's bytes), each kind
// to LineBudget's rate, and its count told as "KIND: N more in ...". Debug
// lines too: a device's noise is nobody's request.
void logDeviceMessage(const char* kind, int priority, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Writes the counts of the bursts that ended and of the clients' and the
// device's lines held back. Call it at heldLinesDue(), or more often (the driver's loop does).
void logHeldLines();
// When logHeldLines() next has a count to write; max while none is held.
std::chrono::steady_clock::time_point heldLinesDue();
// Writes everything still held back and closes the file.
void closeLog();

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_LOG_H
