#include "name_changes.h"

#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace hbxtq_host {

namespace {

// The kernel's own bound on links followed in one name.
constexpr int kMaxLinks = 40;

// An entry on the way unlinked (its link count changes, even while the
// library holds the device open), removed or renamed; the entry itself,
// not what a link leads to.
constexpr unsigned kEntryGoes = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
// A folder on the way removed or renamed: not its entries coming and going.
constexpr unsigned kFolderGoes = IN_DELETE_SELF | IN_MOVE_SELF;

// "./dev/ttyS0" -> "./dev", "ttyS0" -> ".", "/ttyS0" -> "/"
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "./dev/ttyS0" -> "ttyS0"
std::string entryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An entry made (a node, a link) or moved in (a link put in place with rename).
constexpr unsigned kEntryComes = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

NameReturns::NameReturns(const std::string& name) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  std::string path = name;
  for (int link = 0; link <= kMaxLinks; ++link) {
    std::string folder = folderOf(path);
    std::string entry = entryOf(path);
    // A folder missing too: wait for the first missing part of the way.
    for (int up = 0; up <= kMaxLinks && !exists(folder); ++up) {
      entry = entryOf(folder);
      folder = folderOf(folder);
    }
    if (!exists(path)) {
      const int watch = inotify_add_watch(fd_, folder.c_str(), kEntryComes);
      if (watch < 0) {
        wanted_.clear();
        return;
      }
      wanted_.push_back({watch, folder, entry});
      return;
    }
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0) return;  // there: nothing to wait for
    target[length] = '\0';
    const std::string at = folderOf(path);
    path = target[0] == '/' ? std::string(target) : (at == "/" ? "" : at) + "/" + target;
  }
}

NameReturns::~NameReturns() {
  if (fd_ >= 0) (void)close(fd_);
}

bool NameReturns::changed() {
  if (fd_ < 0) return false;
  bool any = false;
  alignas(inotify_event) char buffer[4096];
  ssize_t length = 0;
  while ((length = read(fd_, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      for (const Wanted& w : wanted_) {
        if (w.watch == event->wd && w.entry == event->name) any = true;
      }
    }
  }
  return any;
}

NameChanges::NameChanges(const std::string& name) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  std::string path = name;
  for (int link = 0; link <= kMaxLinks; ++link) {
    const std::string folder = folderOf(path);
    const bool folderWatched =
        std::find(watched_.begin(), watched_.end(), folder) != watched_.end();
    // A part that cannot be watched would leave its change unseen: the
    // program must look on its own then.
    if (!watch(path, kEntryGoes) || (!folderWatched && !watch(folder, kFolderGoes))) {
      watched_.clear();
      return;
    }
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0) break;  // the device: the end of the way
    target[length] = '\0';
    path = target[0] == '/' ? std::string(target) : (folder == "/" ? "" : folder) + "/" + target;
  }
}

NameChanges::~NameChanges() {
  if (fd_ >= 0) (void)close(fd_);
}

bool NameChanges::watch(const std::string& path, unsigned mask) {
  if (inotify_add_watch(fd_, path.c_str(), mask) < 0) return false;
  watched_.push_back(path);
  return true;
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
