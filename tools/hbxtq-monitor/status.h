// The module's state as the monitor shows it: the library's eleven values
// parsed into numbers and flags, each one unknown until the module has
// reported it.
//
// The library's record starts at zero and its document shows those zeros
// before any reply (the DC-input flag reads "0", which would say "lost").
// Only the monitor can tell a zero that came from the module from one that
// did not, and it can do so only from what it has seen:
//   fwversion, temperatures   known once not empty
//   hbx, dcin, battery        known once any of them has read "1" (a USTG
//                             reply arrived) since the connection
//   the five numbers          known once not zero, or once one full polling
//                             cycle has passed since the version was known
//                             (every value has been asked for by then)
#ifndef HBXTQ_MONITOR_STATUS_H
#define HBXTQ_MONITOR_STATUS_H

#include <chrono>
#include <optional>
#include <string>

#include "HBXTQ.h"

namespace hbxtq_monitor {

using Clock = std::chrono::steady_clock;

// The eleven values as the library renders them.
struct RawValues {
  std::string fwversion, hbx, dcin, battery, inputlostdelay, cutoffdelay, batterylife,
      batteryvoltage, maxtemperature, temperature, capacity;
};

// Parses the library's information document; false (and *error) when it
// is not one.
bool parseDocument(const std::string& text, RawValues* out, std::string* error);
RawValues fromInfo(const DOdaCommon::hbxtqInfo& info);

struct Status {
  std::optional<std::string> fwversion;  // without the reply's line end
  std::optional<bool> hbx, dcin, battery;
  std::optional<long> inputlostdelay, cutoffdelay, batterylife, batteryvoltage, capacity;
  std::optional<double> maxtemperature, temperature;
};

// A polling cycle is 50 passes of at least 200 ms.
constexpr std::chrono::seconds kPollingCycle{10};

// What is known of one connection; start() again after a reconnect.
class StatusTracker {
 public:
  void start() { *this = StatusTracker(); }
  // The version became known (from getVersion or a document).
  void versionSeen(Clock::time_point now);
  // Turns the library's values into the monitor's, learning as it goes.
  Status update(const RawValues& raw, Clock::time_point now);
  bool versionKnown() const { return versionAt_.has_value(); }
  // A full polling cycle has passed since the version was known.
  bool roundComplete() const { return roundComplete_; }
  bool flagsKnown() const { return flagsKnown_; }

 private:
  std::optional<Clock::time_point> versionAt_;
  bool flagsKnown_ = false;
  bool roundComplete_ = false;
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_STATUS_H
