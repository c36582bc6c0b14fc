// Whether the module is gone, and why: the library tells its host that the
// terminal hung up (getSerialStatus false, once its receive thread has
// closed the port); the name tells more: an unplugged adapter takes its
// device node (and its /dev/serial link) with it, a replugged one may come
// back as another node, and a link may come to lead to another device while
// the old one stays plugged in, which nothing on the old descriptor shows.
// A module that is merely silent is no hang-up (ModuleAnswers::silentFor,
// HBXTQ/kit/answers.h, tells that).
//
// lookAtName says where a name leads now; the connection's lifecycle
// (HBXTQ/kit/connection.h) compares the looks, and a name that comes back
// is a reason to open the port at once rather than after the back-off.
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

// Where a port's name leads at one moment (links followed).
struct NameLook {
  bool present = false;  // it leads to a character device: a terminal, most likely
  dev_t rdev = 0;        // which device, and which node of it
  ino_t ino = 0;
  dev_t dev = 0;

  bool sameDevice(const NameLook& other) const {
    return present == other.present && rdev == other.rdev && ino == other.ino && dev == other.dev;
  }
};

inline NameLook lookAtName(const std::string& name) {
  NameLook look;
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return look;
  look.present = true;
  look.rdev = st.st_rdev;
  look.ino = st.st_ino;
  look.dev = st.st_dev;
  return look;
}

// What became of `name` since `then`, the look at the moment the port
// opened: "" while it leads to the same device, else why the port counts
// as hung up.
inline std::string nameChange(const std::string& name, const NameLook& then, const NameLook& now) {
  if (!then.present || then.sameDevice(now)) return "";
  if (!now.present) return "port hung up: " + name + " is gone";
  return "port hung up: " + name + " is now another device";
}

class PortWatch {
 public:
  // Remembers which device `name` is now (following links): make one when
  // the port has opened, with the name handed to the library.
  explicit PortWatch(std::string name) : name_(std::move(name)), opened_(lookAtName(name_)) {}
  // "" while `name` is still that device and the library still has the
  // port open (`connected`: getSerialStatus), else what happened to it.
  std::string hangUp(bool connected = true) const {
    const std::string changed = nameChange(name_, opened_, lookAtName(name_));
    if (!changed.empty()) return changed;
    return connected ? "" : "port hung up: " + name_;
  }

 private:
  std::string name_;
  NameLook opened_;
};

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_PORT_WATCH_H
