// Files a program opens on an operator's word, often as root: a FIFO at the
// path holds it at the open for as long as nobody writes, /dev/zero fills
// its memory, a directory reads as an empty file, and a rename over
// /dev/null leaves the machine without one. Regular files only, opened
// without waiting, read up to a bound; written whole or not at all.
#ifndef HBXTQ_TEXT_REGULAR_FILE_H
#define HBXTQ_TEXT_REGULAR_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace hbxtq_text {

// What a file of `mode` is, for a message: "a directory", "a FIFO", "a
// character device", "a block device", "a socket", "a symbolic link".
const char* fileKind(mode_t mode);

// The text of the regular file `path`, of at most `limit` bytes. False and
// *why (the reason alone: "it is a FIFO, not a regular file", "larger than
// 1048576 bytes", "No such file or directory") otherwise, at once.
bool readRegularFile(const std::string& path, size_t limit, std::string* text, std::string* why);

// Opens the regular file `path` with `flags` (O_WRONLY | O_CREAT | O_APPEND,
// say; made with `mode`), without following a symbolic link and without
// waiting, close-on-exec. -1 with *why (the reason alone) otherwise, and
// *notRegular set when something other than a regular file is there (a
// FIFO, a directory, a device, a link); nothing at the path is opened then.
int openRegularFile(const std::string& path, int flags, mode_t mode, bool* notRegular,
                    std::string* why);

// Whether a write may replace what is at `path` (not following a symbolic
// link): nothing or a regular file is there. False with *error ("not
// replacing PATH: it is a FIFO, not a regular file") otherwise.
bool replaceable(const std::string& path, std::string* error);

// Writes `text` to `path` whole: to a temporary file beside it
// (.NAME.XXXXXX, of `mode`) renamed over it, so that a reader never sees
// half of it and a failed write (a full disk) leaves nothing new behind.
// `regularOnly`: the rename would replace anything there, so only a
// regular file is (replaceable(), looked at just before the rename).
// False with *error otherwise ("cannot write PATH: No space left on device").
bool writeWholeFile(const std::string& path, const std::string& text, mode_t mode, bool regularOnly,
                    std::string* error);

}  // namespace hbxtq_text

#endif  // HBXTQ_TEXT_REGULAR_FILE_H
