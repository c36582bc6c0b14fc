// Files a program opens on an operator's word, often as root: a FIFO at the
// path holds it at the open for as long as nobody writes, /dev/zero fills
// its memory, a directory reads as an empty file, and a rename over
// /dev/null leaves the machine without one. Regular files only, opened
// without waiting, read up to a bound.
#ifndef HBXTQ_SIM_REGULAR_FILE_H
#define HBXTQ_SIM_REGULAR_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace hbxtq_sim {

// What a file of `mode` is, for a message: "a directory", "a FIFO", "a
// character device", "a block device", "a socket", "a symbolic link".
const char* fileKind(mode_t mode);

// The text of the regular file `path`, of at most `limit` bytes. False and
// *why (the reason alone: "it is a FIFO, not a regular file", "larger than
// 1048576 bytes", "No such file or directory") otherwise, at once.
bool readRegularFile(const std::string& path, size_t limit, std::string* text, std::string* why);

// What stands at `path` (not following a symbolic link) when something
// there is not a regular file: "a FIFO", "a symbolic link", ...; "" when
// nothing is there or a regular file is.
std::string nonRegularAt(const std::string& path);

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_REGULAR_FILE_H
