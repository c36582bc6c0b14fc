// Notices that the port hung up: the library keeps reading a descriptor
// whose device is gone without telling its host, so a program watches the
// name instead. An unplugged adapter takes its device node (and its
// /dev/serial link) with it; a replugged one may come back as another node.
#ifndef HBXTQ_HOST_SUPPORT_PORT_WATCH_H
#define HBXTQ_HOST_SUPPORT_PORT_WATCH_H

#include <sys/types.h>

#include <string>

namespace hbxtq_host {

class PortWatch {
 public:
  // Remembers which device `name` is now (following links).
  explicit PortWatch(std::string name);
  // "" while `name` is still that device, else what happened to it.
  std::string hangUp() const;

 private:
  std::string name_;
  bool valid_ = false;
  dev_t rdev_ = 0;
  ino_t ino_ = 0;
  dev_t dev_ = 0;
};

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_PORT_WATCH_H
