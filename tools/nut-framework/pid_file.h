// The PID file upsdrvctl stop reads: DRIVER-SECTION.pid in the state path,
// the driver's process id and a line end.
//
// It is read as root, in a folder the driver's group may write to: a FIFO
// planted there held the start forever. And a full folder left an empty
// file behind, which upsdrvctl stop reads as no driver at all.
#ifndef HBXTQ_NUT_PID_FILE_H
#define HBXTQ_NUT_PID_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace hbxtq_nut {

// The longest PID file read: a number and a line end.
inline constexpr size_t kMaxPidFileBytes = 32;

// Writes this process's id to `path`: to a temporary file beside it,
// renamed over whatever is there, so that the file is whole or not there.
// False with *error ("cannot write PATH: No space left on device"), and
// nothing new left behind, when it cannot.
bool writePidFile(const std::string& path, std::string* error);

// The process id in the PID file `path`: a regular file of at most
// kMaxPidFileBytes holding a number above 1 (and blanks). 0 when there is
// none; *why then says what stands there when it is not nothing ("it is a
// FIFO, not a regular file", "it holds no process id").
pid_t readPidFile(const std::string& path, std::string* why);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_PID_FILE_H
