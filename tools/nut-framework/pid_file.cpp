#include "pid_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "text/regular_file.h"
#include "text/whole_number.h"

namespace hbxtq_nut {

bool writePidFile(const std::string& path, std::string* error) {
  // Whatever someone left at the path is replaced (it is not opened). Read
  // by upsdrvctl as root, and by anyone who looks, as NUT's are.
  return hbxtq_text::writeWholeFile(path, std::to_string(static_cast<long>(getpid())) + "\n", 0644,
                                    false, error);
}

pid_t readPidFile(const std::string& path, std::string* why) {
  why->clear();
  std::string text;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return 0;
  if (!hbxtq_text::readRegularFile(path, kMaxPidFileBytes, &text, why)) return 0;
  // "4242\n" as written; blanks after the number are forgiven.
  long pid = 0;
  if (!hbxtq_text::parseWhole(text.substr(0, text.find_last_not_of(" \t\n") + 1), &pid) ||
      pid <= 1) {
    *why = "it holds no process id";
    return 0;
  }
  return static_cast<pid_t>(pid);
}

}  // namespace hbxtq_nut
