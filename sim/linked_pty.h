// A pseudo-terminal whose slave carries a serial-device name the library
// accepts: DIR/dev/ttyS0 is a link to the slave, so a host whose working
// directory is DIR opens it as "./dev/ttyS0" (the library takes names of at
// most 12 characters that contain "/dev/ttyS" and the like).
#ifndef HBXTQ_SIM_LINKED_PTY_H
#define HBXTQ_SIM_LINKED_PTY_H

#include <memory>
#include <string>

namespace hbxtq_sim {

class LinkedPty {
 public:
  static constexpr const char* kPortName = "./dev/ttyS0";

  // Opens a pseudo-terminal (raw), makes DIR/dev/ttyS0 point at its slave.
  // `dir` empty: a new directory under /tmp named after `prefix`. A link
  // already at that place is replaced; any other file there is an error.
  // Returns null and sets *error on failure.
  static std::unique_ptr<LinkedPty> create(const std::string& dir, const std::string& prefix,
                                           std::string* error);

  // Removes the link, and the directories it made; closes both ends.
  ~LinkedPty();
  LinkedPty(const LinkedPty&) = delete;
  LinkedPty& operator=(const LinkedPty&) = delete;

  int masterFd() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  const std::string& dir() const { return dir_; }  // absolute
  std::string linkPath() const { return dir_ + "/dev/ttyS0"; }

 private:
  LinkedPty() = default;
  int master_ = -1;
  // Held open so that the line stays raw and the master never sees a
  // hang-up while hosts come and go.
  int slave_ = -1;
  std::string slavePath_;
  std::string dir_;
  bool madeDir_ = false;
  bool madeDevDir_ = false;
  bool madeLink_ = false;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_LINKED_PTY_H
