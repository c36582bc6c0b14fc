// Tells a program when to look at its port's name again, so that it need not
// look on a timer. A port hangs up by its name going away or leading
// elsewhere: the adapter's node leaves /dev, its /dev/serial link goes, a
// link of the operator's own is removed or pointed at another device. Each
// of those unlinks, renames or replaces an entry on the way from the name to
// the device, so the entries on that way (the name, every link it passes
// through, the device) are watched (inotify), and their folders for being
// removed or renamed themselves; the descriptor becomes readable when any of
// them is. Other entries of those folders (another pseudo-terminal coming
// and going in /dev/pts) do not wake it. PortWatch then says what happened;
// a change of the entry's own attributes (its mode or owner) makes it
// readable too, and PortWatch finds nothing.
#ifndef HBXTQ_HOST_SUPPORT_NAME_CHANGES_H
#define HBXTQ_HOST_SUPPORT_NAME_CHANGES_H

#include <string>
#include <vector>

namespace hbxtq_host {

class NameChanges {
 public:
  // Watches the way from `name` (following links) to where it leads. When
  // any of it cannot be watched (no inotify, its limits reached, the name
  // not there) ok() is false: the program must look on a timer.
  explicit NameChanges(const std::string& name);
  ~NameChanges();
  NameChanges(const NameChanges&) = delete;
  NameChanges& operator=(const NameChanges&) = delete;

  bool ok() const { return fd_ >= 0 && !watched_.empty(); }
  // For poll(): readable once something changed. -1 when not ok().
  int fd() const { return ok() ? fd_ : -1; }
  // Takes what is readable; true if anything changed since the last call.
  bool changed();
  // What is watched: the name, its folder, then each link's target and its
  // folder (a folder once).
  const std::vector<std::string>& watched() const { return watched_; }

 private:
  bool watch(const std::string& path, unsigned mask);

  int fd_ = -1;
  std::vector<std::string> watched_;
};

// The other way round: while the port is away, tells a program when its
// name may be back, so that it opens the port at once rather than after its
// back-off (an adapter plugged in again, a link put back). Watched: the
// folder of each missing entry on the way from the name (the nearest one
// there, when folders are missing too), for that entry being made or moved
// in; its other entries do not wake it. The program then looks at the name
// (lookAtName) and makes a new watch when it is still not back.
class NameReturns {
 public:
  explicit NameReturns(const std::string& name);
  ~NameReturns();
  NameReturns(const NameReturns&) = delete;
  NameReturns& operator=(const NameReturns&) = delete;

  // False when a folder on the way cannot be watched: look on a timer.
  bool ok() const { return fd_ >= 0 && !wanted_.empty(); }
  int fd() const { return ok() ? fd_ : -1; }
  // Takes what is readable; true if an entry on the way came.
  bool changed();
  // The folders watched, each with the entry it waits for ("dev", "ttyS0").
  struct Wanted {
    int watch;
    std::string folder;
    std::string entry;
  };
  const std::vector<Wanted>& wanted() const { return wanted_; }

 private:
  int fd_ = -1;
  std::vector<Wanted> wanted_;
};

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_NAME_CHANGES_H
