#include "linked_pty.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace hbxtq_sim {

namespace {

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<LinkedPty> LinkedPty::create(const std::string& dir, const std::string& prefix,
                                             std::string* error) {
  std::unique_ptr<LinkedPty> pty(new LinkedPty);
  char name[PATH_MAX] = {};
  if (openpty(&pty->master_, &pty->slave_, name, nullptr, nullptr) != 0) {
    *error = failure("openpty");
    return nullptr;
  }
  pty->slavePath_ = name;
  // Raw from the start: a cooked line would echo the module's own lines
  // back to it before a host has configured the port.
  termios t;
  if (tcgetattr(pty->slave_, &t) != 0) {
    *error = failure("tcgetattr " + pty->slavePath_);
    return nullptr;
  }
  cfmakeraw(&t);
  if (tcsetattr(pty->slave_, TCSANOW, &t) != 0) {
    *error = failure("tcsetattr " + pty->slavePath_);
    return nullptr;
  }
  if (fcntl(pty->master_, F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(pty->slave_, F_SETFD, FD_CLOEXEC) != 0) {
    *error = failure("fcntl");
    return nullptr;
  }

  if (dir.empty()) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr) {
      *error = failure("mkdtemp " + tmpl);
      return nullptr;
    }
    pty->dir_ = tmpl;
    pty->madeDir_ = true;
  } else {
    if (mkdir(dir.c_str(), 0755) == 0) {
      pty->madeDir_ = true;
    } else if (errno != EEXIST) {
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

LinkedPty::~LinkedPty() {
  // Best effort: a directory that someone filled meanwhile stays.
  if (madeLink_) (void)unlink(linkPath().c_str());
  if (madeDevDir_) (void)rmdir((dir_ + "/dev").c_str());
  if (madeDir_) (void)rmdir(dir_.c_str());
  if (slave_ != -1) (void)close(slave_);
  if (master_ != -1) (void)close(master_);
}

}  // namespace hbxtq_sim
