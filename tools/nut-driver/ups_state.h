// From the library's events to NUT's words: the module's values and its
// emergencies become ups.status, ups.alarm, the battery's runtime and the
// temperature and delay variables.
//
//   EMSD0 -> "DC-IN is Losted"   ups.status "OB DISCHRG" at once; battery.runtime counts down
//   USTG:101 (DC input gone)     ups.status "OB DISCHRG"
//   runtime at runtimelow (90)   ups.status "OB LB DISCHRG": upsmon shuts the host down
//   EMSD5 (cut-off trigger)      "OB LB DISCHRG", ups.timer.shutdown counts the cut-off delay
//   B22:0012 (18 %, lowbatt 20)  "OB LB DISCHRG"
//   EMSD1 (over temperature)     "... ALARM", ups.alarm "Battery Over Temperature"
//
// On line or on battery, the cut-off and the runtime are the host kit's
// (HBXTQ/kit/power.h), as every host tells them; the state is told from the
// module's first DC-input flag on. A power cut is no alarm (NUT's drivers
// say OB, not OB ALARM); the module's real alarms, which it never says the
// end of, last until it has not repeated them for a polling cycle
// (DOdaCommon::kEmergencies says which emergency is which). A value the
// module cannot mean (a capacity of 101, a delay out of the setter's range,
// 65535) is not published: the value table of host-support/module_values.h
// gives each its variable and its range.
#ifndef HBXTQ_NUT_UPS_STATE_H
#define HBXTQ_NUT_UPS_STATE_H

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "HBXTQ/kit/clock.h"
#include "HBXTQ/kit/power.h"
#include "host-support/readings.h"
#include "module_values.h"
#include "nut_names.h"

namespace hbxtq_nut {

class UpsState {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an alarm without an end of its own lasts after its last report.
  static constexpr std::chrono::seconds kQuietCycle = DOdaCommon::kit::kPollingCycle;

  // `lowBatt`: percent; `runtimeLow`: seconds.
  UpsState(int lowBatt, int runtimeLow)
      : lowBatt_(lowBatt), runtimeLow_(runtimeLow), power_(runtimeLow) {}

  // The module's values as a look or a document had them, each one unknown
  // that is not the module's yet (HBXTQ/kit/answers.h, knownReadings): an
  // unknown value keeps what the module last said. The table's temperatures
  // and the battery voltage are published as they move by their deadband,
  // with its hysteresis (host-support/readings.h, ShownReadings); the rules
  // take each reading as it is.
  void onValues(const hbxtq_host::Readings& readings, Clock::time_point now);
  // The same, every value the module's.
  void onValues(const ModuleValues& values, Clock::time_point now) {
    onValues(hbxtq_host::readingsOf(values), now);
  }
  // A new connection (a new device object): what the last one read is none
  // of the module's now, and its variables go until this one reads them;
  // the power's past stays (HBXTQ/kit/power.h, PowerState::connected).
  void connected();
  // The text of a CB_EMERGENCY event.
  void onEmergency(const std::string& text, Clock::time_point now);
  // A setting the module accepted: its value holds until the module reports.
  void onSetting(Setting setting, const std::string& value);
  // Lets alarms without an end of their own run out, and time run on.
  void tick(Clock::time_point now);
  // When tick() next changes what variables() says, as of the last call:
  // every half second while something counts (on battery, the cut-off
  // trigger), the end of CHRG, of an alarm or of an announcement; max while
  // nothing can change without news.
  Clock::time_point due() const;

  // Name and value of every variable the state sets now; a value of "" means
  // the variable is to be removed (ups.alarm without an alarm, a value out
  // of range or not read yet on this connection).
  std::vector<std::pair<std::string, std::string>> variables() const;

  bool onBattery() const { return power_.onBattery(); }
  // Why LB is raised, in an operator's words with the figures; "" without LB.
  std::string lowReason() const;
  // On line, the ride-through (DC-in lost delay plus cut-off delay) is at or
  // below runtimelow: every outage raises LB at once and shuts the host down.
  bool rideThroughTooShort() const;
  // The DC-input flag and the capacity are known: ups.status and
  // battery.charge have something true to say.
  bool statusKnown() const {
    return power_.flagKnown() && readings_[hbxtq_host::Value::kCapacity].known();
  }
  bool lowBattery() const;

 private:
  const int lowBatt_;
  const int runtimeLow_;
  // As the module last said them (unknown: never), and as published.
  hbxtq_host::Readings readings_;
  hbxtq_host::ShownReadings published_;
  Clock::time_point now_{};
  // Alarm text and when the module last sent it.
  std::map<std::string, Clock::time_point> alarms_;
  DOdaCommon::kit::PowerState power_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_UPS_STATE_H
