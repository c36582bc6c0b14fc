/*
 * Swaps a configured absolute symbolic link for the path of what it points to and passes every
 * other name through unchanged.
 */
#include "port_name.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace hbxtq_nut {

bool resolvePortName(const std::string& configured, std::string* name, std::string* error) {
  struct stat info;
  // lstat examines the link itself; stat would follow it, and S_ISLNK could then never hold.
  if (configured.empty() || configured[0] != '/' || lstat(configured.c_str(), &info) != 0 ||
      !S_ISLNK(info.st_mode)) {
    *name = configured;  // the library reports what it cannot open
    return true;
  }
  char resolved[PATH_MAX];
  if (realpath(configured.c_str(), resolved) == nullptr) {
    *error = "cannot resolve the link " + configured + ": " + std::strerror(errno);
    return false;
  }
  *name = resolved;
  return true;
}

}  // namespace hbxtq_nut
