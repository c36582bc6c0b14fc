#include "name_changes.h"

#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

namespace hbxtq_host {

namespace {

// The kernel's own bound on links followed in one name.
constexpr int kMaxLinks = 40;

// An entry going, coming or renamed in the folder, or the folder itself
// going: what a hang-up or a replug does on the way to the device.
constexpr uint32_t kEntryChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// "./dev/ttyS0" -> "./dev", "ttyS0" -> ".", "/ttyS0" -> "/"
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

NameChanges::NameChanges(const std::string& name) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  std::string path = name;
  for (int link = 0; link <= kMaxLinks; ++link) {
    const std::string folder = folderOf(path);
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) {
      // A folder that cannot be watched leaves a change there unseen: the
      // program must look on its own then.
      if (inotify_add_watch(fd_, folder.c_str(), kEntryChanges) < 0) {
        folders_.clear();
        return;
      }
      folders_.push_back(folder);
    }
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0) break;  // the device (or nothing): the end of the way
    target[length] = '\0';
    path = target[0] == '/' ? std::string(target) : (folder == "/" ? "" : folder) + "/" + target;
  }
}

NameChanges::~NameChanges() {
  if (fd_ >= 0) (void)close(fd_);
}

bool NameChanges::changed() {
  if (fd_ < 0) return false;
  bool any = false;
  // Which entry changed does not matter: the program looks at its name.
  alignas(inotify_event) char buffer[4096];
  while (read(fd_, buffer, sizeof buffer) > 0) any = true;
  return any;
}

}  // namespace hbxtq_host
