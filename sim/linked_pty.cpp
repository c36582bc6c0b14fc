#include "linked_pty.h"

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace hbxtq_sim {

namespace {

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool LinkedPty::lookUpOwner(const std::string& name, Owner* owner, std::string* error) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  const int rc = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0 || found == nullptr) {
    *error = "no user " + name;
    return false;
  }
  owner->set = true;
  owner->uid = found->pw_uid;
  owner->gid = found->pw_gid;
  return true;
}

bool LinkedPty::open(std::string* error) {
  char name[PATH_MAX] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    *error = failure("openpty");
    master_ = slave_ = -1;
    return false;
  }
  const std::string path = name;
  // Raw from the start: a cooked line would echo the module's own lines
  // back to it before a host has configured the port.
  termios t;
  if (tcgetattr(slave_, &t) != 0) {
    *error = failure("tcgetattr " + path);
  } else if (cfmakeraw(&t), tcsetattr(slave_, TCSANOW, &t) != 0) {
    *error = failure("tcsetattr " + path);
  } else if (fcntl(master_, F_SETFD, FD_CLOEXEC) != 0 || fcntl(slave_, F_SETFD, FD_CLOEXEC) != 0) {
    *error = failure("fcntl");
  } else if (owner_.set && fchown(slave_, owner_.uid, owner_.gid) != 0) {
    *error = failure("chown " + path);
  } else {
    slavePath_ = path;
    return true;
  }
  closeEnds();
  return false;
}

std::unique_ptr<LinkedPty> LinkedPty::create(const std::string& dir, const std::string& prefix,
                                             std::string* error, Owner owner) {
  std::unique_ptr<LinkedPty> pty(new LinkedPty);
  pty->owner_ = owner;
  if (!pty->open(error)) return nullptr;

  if (dir.empty()) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr) {
      *error = failure("mkdtemp " + tmpl);
      return nullptr;
    }
    pty->dir_ = tmpl;
    pty->madeDir_ = true;
    // A host running as the owner has to get through to the link.
    if (owner.set && chmod(tmpl.c_str(), 0755) != 0) {
      *error = failure("chmod " + tmpl);
      return nullptr;
    }
  } else {
    // A folder the caller named is the caller's, made here or not: it stays.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = failure("mkdir " + dir);
      return nullptr;
    }
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) == nullptr) {
      *error = failure("realpath " + dir);
      return nullptr;
    }
    pty->dir_ = resolved;
  }

  const std::string devDir = pty->dir_ + "/dev";
  if (mkdir(devDir.c_str(), 0755) == 0) {
    pty->madeDevDir_ = true;
  } else if (errno != EEXIST) {
    *error = failure("mkdir " + devDir);
    return nullptr;
  }
  const std::string link = pty->linkPath();
  struct stat st;
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *error = link + " exists and is not a link; not touching it";
      return nullptr;
    }
    if (unlink(link.c_str()) != 0) {
      *error = failure("unlink " + link);
      return nullptr;
    }
  }
  if (symlink(pty->slavePath_.c_str(), link.c_str()) != 0) {
    *error = failure("symlink " + link);
    return nullptr;
  }
  pty->madeLink_ = true;
  return pty;
}

bool LinkedPty::linkIsOurs() const {
  char target[PATH_MAX];
  const ssize_t n = readlink(linkPath().c_str(), target, sizeof target - 1);
  return n > 0 && std::string(target, static_cast<size_t>(n)) == slavePath_;
}

void LinkedPty::closeEnds() {
  if (slave_ != -1) (void)close(slave_);
  if (master_ != -1) (void)close(master_);
  slave_ = master_ = -1;
}

void LinkedPty::unplug() {
  // The name goes with the device, as an adapter's node does: a link left
  // dangling would lead a reconnecting host to whatever pseudo-terminal gets
  // this number next.
  if (madeLink_ && linkIsOurs()) (void)unlink(linkPath().c_str());
  closeEnds();
}

bool LinkedPty::plugBack(std::string* error) {
  if (plugged()) return true;
  const std::string link = linkPath();
  struct stat st;
  const bool present = lstat(link.c_str(), &st) == 0;
  if (present && !linkIsOurs()) {
    *error = link + " was changed by someone else; not touching it";
    return false;
  }
  const std::string oldPath = slavePath_;
  if (!open(error)) return false;
  // A new link put in place with rename(): a host never finds the name missing.
  const std::string fresh = link + ".new";
  (void)unlink(fresh.c_str());
  if (symlink(slavePath_.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
    *error = failure("re-pointing " + link);
    (void)unlink(fresh.c_str());
    closeEnds();
    slavePath_ = oldPath;
    return false;
  }
  madeLink_ = true;
  return true;
}

LinkedPty::~LinkedPty() {
  // Best effort: a directory that someone filled meanwhile stays.
  if (madeLink_ && linkIsOurs()) (void)unlink(linkPath().c_str());
  if (madeDevDir_) (void)rmdir((dir_ + "/dev").c_str());
  if (madeDir_) (void)rmdir(dir_.c_str());
  closeEnds();
}

}  // namespace hbxtq_sim
