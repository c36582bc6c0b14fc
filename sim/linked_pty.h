// A pseudo-terminal whose slave carries a serial-device name the library
// accepts: DIR/dev/ttyS0 is a link to the slave, so a host whose working
// directory is DIR opens it as "./dev/ttyS0" (the library takes names of at
// most 12 characters that contain "/dev/ttyS" and the like).
//
// Pulling a USB adapter out ends the host's reads and fails its writes, and
// the adapter comes back under a new device node: unplug() closes the master
// (the kernel hangs the slave up) and removes the link, plugBack() opens a new pseudo-terminal and
// points the same link at it, so a host that reconnects by name finds it.
#ifndef HBXTQ_SIM_LINKED_PTY_H
#define HBXTQ_SIM_LINKED_PTY_H

#include <sys/types.h>

#include <memory>
#include <string>

namespace hbxtq_sim {

// The user every slave is given to, when set.
struct PtyOwner {
  bool set = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

class LinkedPty {
 public:
  static constexpr const char* kPortName = "./dev/ttyS0";
  using Owner = PtyOwner;
  // The user `name` as an owner for the slaves; false and *error if unknown.
  static bool lookUpOwner(const std::string& name, Owner* owner, std::string* error);

  // Opens a pseudo-terminal (raw), makes DIR/dev/ttyS0 point at its slave.
  // `dir` is made if missing and stays; empty: a new directory under /tmp
  // named after `prefix`, removed again. A link
  // already at that place is replaced; any other file there is an error.
  // With `owner` set every slave it makes is given to that user, and the
  // directories it makes can be passed through by anyone.
  // Returns null and sets *error on failure.
  static std::unique_ptr<LinkedPty> create(const std::string& dir, const std::string& prefix,
                                           std::string* error, Owner owner = Owner());

  // Removes the link if it still points at this pseudo-terminal, and the
  // directories it made if they are empty (never a `dir` it was given);
  // closes both ends.
  ~LinkedPty();
  LinkedPty(const LinkedPty&) = delete;
  LinkedPty& operator=(const LinkedPty&) = delete;

  // -1 while unplugged.
  int masterFd() const { return master_; }
  bool plugged() const { return master_ != -1; }
  // The object's own descriptor of the slave, -1 while unplugged.
  int slaveFd() const { return slave_; }
  const std::string& slavePath() const { return slavePath_; }
  const std::string& dir() const { return dir_; }  // absolute
  std::string linkPath() const { return dir_ + "/dev/ttyS0"; }

  // Closes both ends; the host's open slave reads end of file or EIO from
  // now on. The link goes too, if it is still this object's.
  void unplug();
  // A new pseudo-terminal, and the link pointed at it if it is still this
  // object's (or gone). False and *error on failure (still unplugged).
  bool plugBack(std::string* error);

 private:
  LinkedPty() = default;
  bool open(std::string* error);
  bool linkIsOurs() const;
  void closeEnds();

  int master_ = -1;
  // Held open so that the line stays raw and the master never sees a
  // hang-up while hosts come and go.
  int slave_ = -1;
  std::string slavePath_;
  std::string dir_;
  Owner owner_;
  bool madeDir_ = false;
  bool madeDevDir_ = false;
  bool madeLink_ = false;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_LINKED_PTY_H
