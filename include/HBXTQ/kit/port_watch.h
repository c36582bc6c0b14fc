// Whether the module is gone, and why: the library tells its host that the
// terminal hung up (getSerialStatus false, once its receive thread has
// closed the port); the name tells more: an unplugged adapter takes its
// device node (and its /dev/serial link) with it, a replugged one may come
// back as another node, and a link may come to lead to another device while
// the old one stays plugged in, which nothing on the old descriptor shows.
// A module that is merely silent is no hang-up (ModuleAnswers::silentFor,
// HBXTQ/kit/answers.h, tells that).
//
// Part of the host kit (HBXTQ/kit.h): inline functions only, on POSIX stat.
#ifndef HBXTQ_KIT_PORT_WATCH_H
#define HBXTQ_KIT_PORT_WATCH_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>

namespace DOdaCommon {
namespace kit {

class PortWatch {
 public:
  // Remembers which device `name` is now (following links): make one when
  // the port has opened, with the name handed to the library.
  explicit PortWatch(std::string name) : name_(std::move(name)) {
    struct stat st;
    if (stat(name_.c_str(), &st) == 0) {
      valid_ = true;
      rdev_ = st.st_rdev;
      ino_ = st.st_ino;
      dev_ = st.st_dev;
    }
  }
  // "" while `name` is still that device and the library still has the
  // port open (`connected`: getSerialStatus), else what happened to it.
  std::string hangUp(bool connected = true) const {
    const std::string lost = connected ? "" : "port hung up: " + name_;
    if (!valid_) return lost;
    struct stat st;
    if (stat(name_.c_str(), &st) != 0) return "port hung up: " + name_ + " is gone";
    if (st.st_rdev != rdev_ || st.st_ino != ino_ || st.st_dev != dev_)
      return "port hung up: " + name_ + " is now another device";
    return lost;
  }

 private:
  std::string name_;
  bool valid_ = false;
  dev_t rdev_ = 0;
  ino_t ino_ = 0;
  dev_t dev_ = 0;
};

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_PORT_WATCH_H
