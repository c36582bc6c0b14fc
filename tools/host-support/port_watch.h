// Says why the port hung up. The library tells its host that the terminal
// hung up (getSerialStatus false, once its receive thread has closed the
// port); the name tells more: an unplugged adapter takes its device node
// (and its /dev/serial link) with it, a replugged one may come back as
// another node, and a link may come to lead to another device while the old
// one stays plugged in, which nothing on the old descriptor shows.
#ifndef HBXTQ_HOST_SUPPORT_PORT_WATCH_H
#define HBXTQ_HOST_SUPPORT_PORT_WATCH_H

#include <sys/types.h>

#include <string>

namespace hbxtq_host {

class PortWatch {
 public:
  // Remembers which device `name` is now (following links).
  explicit PortWatch(std::string name);
  // "" while `name` is still that device and the library still has the
  // port open (`connected`: getSerialStatus), else what happened to it.
  std::string hangUp(bool connected = true) const;

 private:
  std::string name_;
  bool valid_ = false;
  dev_t rdev_ = 0;
  ino_t ino_ = 0;
  dev_t dev_ = 0;
};

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_PORT_WATCH_H
