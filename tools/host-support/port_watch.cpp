/*
 * Stats the name once at construction and again at each hangUp(), and puts the difference into
 * words.
 */
#include "port_watch.h"

#include <sys/stat.h>

#include <utility>

namespace hbxtq_host {

PortWatch::PortWatch(std::string name) : name_(std::move(name)) {
  struct stat st;
  if (stat(name_.c_str(), &st) == 0) {
    valid_ = true;
    rdev_ = st.st_rdev;
    ino_ = st.st_ino;
    dev_ = st.st_dev;
  }
}

std::string PortWatch::hangUp(bool connected) const {
  const std::string lost = connected ? "" : "port hung up: " + name_;
  // With nothing recorded at construction there is no device to compare with, so `connected` alone
  // decides.
  if (!valid_) return lost;
  struct stat st;
  if (stat(name_.c_str(), &st) != 0) return "port hung up: " + name_ + " is gone";
  if (st.st_rdev != rdev_ || st.st_ino != ino_ || st.st_dev != dev_)
    return "port hung up: " + name_ + " is now another device";
  return lost;
}

}  // namespace hbxtq_host
