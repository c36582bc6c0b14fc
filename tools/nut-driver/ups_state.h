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
// A power cut is no alarm (NUT's drivers say OB, not OB ALARM); the module's
// real alarms, which it never says the end of, last until it has not
// repeated them for a polling cycle (DOdaCommon::kEmergencies says which
// emergency is which). A value the module cannot mean (a capacity of 101, a
// delay out of the setter's range, 65535) is not published: the value table
// of host-support/module_values.h gives each its variable and its range.
#ifndef HBXTQ_NUT_UPS_STATE_H
#define HBXTQ_NUT_UPS_STATE_H

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host-support/polling.h"
#include "host-support/readings.h"
#include "module_values.h"
#include "nut_names.h"
#include "runtime_model.h"

namespace hbxtq_nut {

class UpsState {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an alarm without an end of its own lasts after its last
  // report, and how long a DC-in loss waits for the DC-input flag to agree.
  static constexpr std::chrono::seconds kQuietCycle = hbxtq_host::kPollingCycle;

  // `lowBatt`: percent; `runtimeLow`: seconds.
  UpsState(int lowBatt, int runtimeLow) : lowBatt_(lowBatt), runtime_(runtimeLow) {}

  // Values the module has answered (after a full round of queries).
  void onValues(const ModuleValues& values, Clock::time_point now);
  // The text of a CB_EMERGENCY event.
  void onEmergency(const std::string& text, Clock::time_point now);
  // A setting the module accepted: its value holds until the module reports.
  void onSetting(Setting setting, const std::string& value);
  // Lets alarms without an end of their own run out, and time run on.
  void tick(Clock::time_point now);

  // Name and value of every variable the state sets now; a value of "" means
  // the variable is to be removed (ups.alarm without an alarm, a value out
  // of range).
  std::vector<std::pair<std::string, std::string>> variables() const;

  bool onBattery() const;
  bool lowBattery() const;

 private:
  enum class Announced { kNothing, kLoss, kRestore };
  void announce(Announced what, Clock::time_point now);
  bool flagPresent() const { return readings_[hbxtq_host::Value::kDcIn].isSet(); }
  void takeDelays();

  const int lowBatt_;
  bool haveValues_ = false;
  hbxtq_host::Readings readings_;
  Clock::time_point now_{};
  // What the module announced (EMSD0: lost, EMSD6: back) before its
  // DC-input flag could say it; it rules until the flag agrees, or for a
  // polling cycle when the flag never does.
  Announced announced_ = Announced::kNothing;
  Clock::time_point announcedAt_{};
  // From the cut-off trigger until DC input comes back.
  bool cutOff_ = false;
  // Alarm text and when the module last sent it.
  std::map<std::string, Clock::time_point> alarms_;
  // The delays the module last said in range; -1 before.
  int inputLostDelay_ = -1;
  int cutOffDelay_ = -1;
  ChargeReadings charge_;
  RuntimeModel runtime_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_UPS_STATE_H
