// Tells a program when to look at its port's name again, so that it need not
// look on a timer. A port hangs up by its name going away or leading
// elsewhere: the adapter's node leaves /dev, its /dev/serial link goes, a
// link of the operator's own is pointed at another device. Each of those is
// an entry that goes or comes in a folder on the way from the name to the
// device, so the folders of the name and of every link it passes through
// are watched (inotify); the descriptor becomes readable when any entry in
// them goes, comes or is renamed. Other entries of those folders (another
// pseudo-terminal in /dev/pts) make it readable too: the program looks, and
// finds nothing (PortWatch says what happened).
#ifndef HBXTQ_HOST_SUPPORT_NAME_CHANGES_H
#define HBXTQ_HOST_SUPPORT_NAME_CHANGES_H

#include <string>
#include <vector>

namespace hbxtq_host {

class NameChanges {
 public:
  // Watches the folders on the way from `name` (following links) to where
  // it leads. Without inotify (or its limits reached) ok() is false: the
  // program must look on a timer.
  explicit NameChanges(const std::string& name);
  ~NameChanges();
  NameChanges(const NameChanges&) = delete;
  NameChanges& operator=(const NameChanges&) = delete;

  bool ok() const { return fd_ >= 0 && !folders_.empty(); }
  // For poll(): readable once something changed. -1 when not ok().
  int fd() const { return ok() ? fd_ : -1; }
  // Takes what is readable; true if anything changed since the last call.
  bool changed();
  // The folders watched, the name's own first.
  const std::vector<std::string>& folders() const { return folders_; }

 private:
  int fd_ = -1;
  std::vector<std::string> folders_;
};

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_NAME_CHANGES_H
