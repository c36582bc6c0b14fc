/*
 * Sets up the host's pseudo-terminal with a non-blocking master and lets one thread take it away
 * and bring it back. unplug(), plugBack() and slavePath() share mutex_, since plugging back
 * replaces the slave's name. create() hands out a line only when all its steps succeeded.
 */
#include "host_line.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace hbxtq_sim {

namespace {

bool makeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

}  // namespace

std::unique_ptr<HostLine> HostLine::create(const std::string& dir, const std::string& prefix,
                                           const std::string& slaveOwner, const std::string& who,
                                           std::string* error) {
  std::unique_ptr<HostLine> line(new HostLine);
  line->who_ = who;
  LinkedPty::Owner owner;
  // Looked up before the terminal is made, so an unknown user leaves no link or directory behind.
  if (!slaveOwner.empty() && !LinkedPty::lookUpOwner(slaveOwner, &owner, error)) return nullptr;
  line->pty_ = LinkedPty::create(dir, prefix, error, owner);
  if (!line->pty_) return nullptr;
  if (!makeNonBlocking(line->pty_->masterFd())) {
    *error = who + ": master: " + std::strerror(errno);
    return nullptr;
  }
  if (!line->wake_.ok()) {
    *error = who + ": pipe: " + std::strerror(errno);
    return nullptr;
  }
  return line;
}

std::string HostLine::slavePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pty_->slavePath();
}

void HostLine::unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  pty_->unplug();
}

bool HostLine::plugBack(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pty_->plugBack(error)) return false;
  // O_NONBLOCK belongs to the open file, so a new master starts without it.
  if (makeNonBlocking(pty_->masterFd())) return true;
  *error = who_ + ": the new master: " + std::strerror(errno);
  pty_->unplug();
  return false;
}

}  // namespace hbxtq_sim
