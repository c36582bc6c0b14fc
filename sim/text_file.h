// The files the simulator reads whole before it starts (a scenario, a trace
// to replay): a regular file up to a size, read without waiting. A FIFO with
// no writer, /dev/zero or a directory given by mistake is refused with what
// it is, not read until the memory runs out or the program hangs.
#ifndef HBXTQ_SIM_TEXT_FILE_H
#define HBXTQ_SIM_TEXT_FILE_H

#include <cstddef>
#include <string>

namespace hbxtq_sim {

// The text of `path`, a regular file of at most `maxBytes`. False and *why
// ("it is a FIFO, not a regular file", "larger than N bytes", or the
// system's reason) for anything else.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string* text, std::string* why);

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_TEXT_FILE_H
