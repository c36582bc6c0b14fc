// Whether the module's values may be served as facts, judged only from what
// the library hands a host: its events and getHBXTQInfo.
//
// Right after connecting the library's record holds start values (no
// version, DC input "0", delays 0) that are not the module's. The data
// becomes fresh once the module has answered a full round of queries: the
// version is known, a USTG reply set the module flag ("hbx" "1") and every
// value was reported (a temperature, both delays and the battery voltage),
// or a document arrived a polling cycle after the version was known. It goes
// stale when no answer came for a polling cycle; the driver then connects
// anew (a hung-up port answers nothing either).
#ifndef HBXTQ_NUT_FRESHNESS_H
#define HBXTQ_NUT_FRESHNESS_H

#include <chrono>

#include "module_values.h"

namespace hbxtq_nut {

class Freshness {
 public:
  using Clock = std::chrono::steady_clock;
  // The library's polling cycle: 50 passes of 200 ms.
  static constexpr std::chrono::seconds kCycle{10};

  // The port was opened: a new record, a full round needed.
  void connected(Clock::time_point now);
  // No port (not opened, or given up on).
  void disconnected();
  // A look at the values: from getHBXTQInfo, or a document (fromEvent).
  void observe(const ModuleValues& values, bool fromEvent, Clock::time_point now);
  // The module sent an emergency: it is there.
  void heard(Clock::time_point now);

  // A full round was answered since the port was opened.
  bool roundComplete() const { return connected_ && roundComplete_; }
  // Values may be served now.
  bool fresh(Clock::time_point now) const { return roundComplete() && !silent(now); }
  // Connected, but nothing was heard for a polling cycle.
  bool silent(Clock::time_point now) const { return connected_ && now - lastHeard_ >= kCycle; }

 private:
  bool connected_ = false;
  bool roundComplete_ = false;
  bool versionKnown_ = false;
  Clock::time_point versionAt_{};
  Clock::time_point lastHeard_{};
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_FRESHNESS_H
